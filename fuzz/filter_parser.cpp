// Fuzz target: any text as a table filter, on a small table of every field type. Setting it
// either refuses it with rd::Error or filters the table.
#include "store/Table.h"
#include "util/Error.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static rd::TMemTable* table = [] {
        auto* t = new rd::TMemTable({{"gbid", rd::FieldType::Text, 40},
                                     {"SendSeq", rd::FieldType::Integer, 0},
                                     {"Remark", rd::FieldType::Memo, 0},
                                     {"KairanFlg", rd::FieldType::Boolean, 0}});
        for (int i = 0; i < 4; ++i) {
            t->Append();
            t->FieldByName("gbid").SetAsString(i % 2 ? "a'b" : "");
            t->FieldByName("SendSeq").SetAsInteger(i);
            if (i != 2)
                t->FieldByName("Remark").SetAsString("本文");
            t->FieldByName("KairanFlg").SetAsBoolean(i % 3 == 0);
            t->Post();
        }
        return t;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        table->SetFilter(text);
        table->SetFiltered(true);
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
