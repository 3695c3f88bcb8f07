// Fuzz target: any bytes as a table file. A load either refuses them with rd::Error or gives a
// table whose saved form loads again to the same records.
#include "store/LayoutCheck.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    rd::TMemTable table;
    try {
        table.LoadFromStream(bytes, "fuzz.gbd");
    } catch (const rd::Error&) {
        return 0;
    }
    try {
        rd::schema::CheckLayout("cb_senduser.gbd", table.FieldDefs());
    } catch (const rd::Error&) {
    }
    std::string seen;
    for (table.First(); !table.Eof(); table.Next())
        for (int i = 0; i < table.FieldCount(); ++i)
            seen += table.Fields(i).AsString();
    const std::string saved = table.SaveToStream();
    if (saved.size() != table.StreamSize())
        std::abort();
    rd::TMemTable again;
    again.LoadFromStream(saved, "again.gbd"); // what we wrote must load
    std::string seenAgain;
    for (again.First(); !again.Eof(); again.Next())
        for (int i = 0; i < again.FieldCount(); ++i)
            seenAgain += again.Fields(i).AsString();
    if (seen != seenAgain)
        std::abort();
    return 0;
}
