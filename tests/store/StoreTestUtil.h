/*
 * Gives the store tests a temporary folder that removes itself with its contents, binary
 * whole-file reads and writes, a fixed five-field schema and a helper that posts one record per
 * call.
 */
#pragma once
// Small helpers shared by the store tests: a temporary folder and whole-file reads and writes.
#include "store/Table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rd::test {

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rdstore.XXXXXX").string();
        // mkdtemp fills the XXXXXX in place inside tmpl's buffer, so tmpl then holds the created
        // folder's name; if creation fails, path_ stays empty and operator/ yields bare names.
        path_ = ::mkdtemp(tmpl.data()) ? tmpl + "/" : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Copies every byte through the buffer; a file that cannot be opened gives an empty string.
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    // trunc drops any longer old content, so a shorter write really shortens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<FieldDef> PeopleSchema()
{
    return {{"ID", FieldType::Text, 20},
            {"Name", FieldType::Text, 40},
            {"Seq", FieldType::Integer, 0},
            {"Active", FieldType::Boolean, 0},
            {"Note", FieldType::Memo, 0}};
}

inline void AddPerson(TMemTable& t, const Variant& id, const Variant& name, const Variant& seq, const Variant& active,
                      const Variant& note = Variant())
{
    t.Append();
    t.FieldByName("ID").SetValue(id);
    t.FieldByName("Name").SetValue(name);
    t.FieldByName("Seq").SetValue(seq);
    t.FieldByName("Active").SetValue(active);
    t.FieldByName("Note").SetValue(note);
    t.Post();
}

// The values of one field over the visible records, in view order, joined by ",".
inline std::string Column(TMemTable& t, const std::string& field)
{
    std::string out;
    // Moves the table's cursor and leaves it at Eof.
    for (t.First(); !t.Eof(); t.Next()) {
        if (!out.empty())
            out += ",";
        out += t.FieldByName(field).AsString();
    }
    return out;
}

} // namespace rd::test
