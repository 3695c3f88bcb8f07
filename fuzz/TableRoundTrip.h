#pragma once
// The check both table loader targets make: a load either refuses the bytes with rd::Error or
// gives a table whose saved form loads again to the same records.
#include "store/LayoutCheck.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Error.h"

#include <cstdlib>
#include <string>

namespace rd::fuzz {

inline int TableRoundTrip(const std::string& bytes)
{
    TMemTable table;
    try {
        table.LoadFromStream(bytes, "fuzz.gbd");
    } catch (const Error&) {
        return 0;
    }
    try {
        schema::CheckLayout("cb_senduser.gbd", table.FieldDefs());
    } catch (const Error&) {
    }
    std::string seen;
    for (table.First(); !table.Eof(); table.Next())
        for (int i = 0; i < table.FieldCount(); ++i)
            seen += table.Fields(i).AsString();
    const std::string saved = table.SaveToStream();
    if (saved.size() != table.StreamSize())
        std::abort();
    TMemTable again;
    again.LoadFromStream(saved, "again.gbd"); // what we wrote must load
    std::string seenAgain;
    for (again.First(); !again.Eof(); again.Next())
        for (int i = 0; i < again.FieldCount(); ++i)
            seenAgain += again.Fields(i).AsString();
    if (seen != seenAgain)
        std::abort();
    return 0;
}

} // namespace rd::fuzz
