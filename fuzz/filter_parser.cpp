// Fuzz target: any text as a table filter, on a small table of every field type. Setting it
// either refuses it with rd::Error or filters the table.
#include "store/Table.h"
#include "util/Error.h"
#include "store/Fields.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process and reused by every input, so each call must end unfiltered with an
    // empty filter; the last two lines do that even after a refused filter.
    static rd::TMemTable* table = [] {
        auto* t = new rd::TMemTable({{rd::field::kGbid, rd::FieldType::Text, 40},
                                     {rd::field::kSendSeq, rd::FieldType::Integer, 0},
                                     {rd::field::kRemark, rd::FieldType::Memo, 0},
                                     {rd::field::kKairanFlg, rd::FieldType::Boolean, 0}});
        for (int i = 0; i < 4; ++i) {
            t->Append();
            // Rows 1 and 3 get a value holding a single quote and rows 0 and 2 an empty one, so
            // filters meet both quoting and empty text.
            t->FieldByName(rd::field::kGbid).SetAsString(i % 2 ? "a'b" : "");
            t->FieldByName(rd::field::kSendSeq).SetAsInteger(i);
            // Row 2 leaves the memo unset, so a filter on it meets a record without that field.
            if (i != 2)
                t->FieldByName(rd::field::kRemark).SetAsString("本文");
            t->FieldByName(rd::field::kKairanFlg).SetAsBoolean(i % 3 == 0);
            t->Post();
        }
        return t;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        table->SetFilter(text);
        table->SetFiltered(true);
        // Walking the filtered rows makes the filter run against every record; the count is thrown
        // away.
        int n = 0;
        for (table->First(); !table->Eof(); table->Next())
            ++n;
        (void)n;
    } catch (const rd::Error&) {
    }
    table->SetFiltered(false);
    table->SetFilter("");
    return 0;
}
