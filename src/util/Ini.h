#pragma once
// Profile (ini) files with the Windows semantics every configuration file relies on: sections and
// keys matched ignoring case, a missing file, section or key gives the default, booleans written
// "1"/"0" and read as integers (non-zero is true), a value in double quotes read without them.
// Shift-JIS (CP932) on disk. Writes are kept until Save, which re-reads the file, applies them
// key by key and writes the whole file through a sibling temporary file (a failed write keeps
// the old file; keys written meanwhile by someone else survive).
#include <optional>
#include <string>
#include <vector>

namespace rd {

class IniFile {
public:
    // Reads the file when it exists; throws rd::Error (naming the file) when it is unreadable
    // or not Shift-JIS.
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def = {}) const;
    long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadKeys(const std::string& section) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, long long value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void DeleteKey(const std::string& section, const std::string& key);

    // Writes the pending changes (nothing happens when there are none). Throws rd::Error naming
    // the file when a value has no Shift-JIS form or the write fails; the old file stays.
    void Save();

    // The file's text in memory (UTF-8), for tests and diagnostics.
    std::string Text() const;

    struct Entry {
        std::string key;   // empty for a line that is not key=value
        std::string value; // as written after '='
        std::string raw;   // the line itself, for lines that are not key=value
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

private:
    struct Op {
        enum Kind { Write, Delete } kind;
        std::string section, key, value;
    };
    void Apply(const Op& op);
    void Parse(const std::string& text);
    const Entry* Find(const std::string& section, const std::string& key) const;

    std::string path_;
    std::vector<std::string> leading_; // lines before the first section
    std::vector<Section> sections_;
    std::vector<Op> pending_;
};

} // namespace rd
