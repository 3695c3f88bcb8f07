// relaydesk-cli dump-table FILE: one table file as JSON, for administrators, scripts and tests.
#include "cli/Cli.h"
#include "store/Table.h"
#include "util/Error.h"
#include "util/Printable.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace rd::cli {
namespace {

int DumpTable(Context& ctx, const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        ctx.err << "usage: relaydesk-cli dump-table FILE\n";
        return kUsage;
    }
    TMemTable table;
    try {
        table.LoadFromFile(args[0]);
    } catch (const Error& e) {
        ctx.err << PrintableText(e.what(), true) << "\n";
        return kRefused;
    }

    nlohmann::ordered_json doc;
    doc["fields"] = nlohmann::ordered_json::array();
    for (const FieldDef& f : table.FieldDefs())
        doc["fields"].push_back({{"name", f.name}, {"type", FieldTypeName(f.type)}});
    auto& records = doc["records"] = nlohmann::ordered_json::array();
    // File order: no filter, index or master on a freshly loaded table.
    for (table.First(); !table.Eof(); table.Next()) {
        nlohmann::ordered_json rec = nlohmann::ordered_json::object();
        for (int i = 0; i < table.FieldCount(); ++i) {
            const Variant v = table.Fields(i).Value();
            auto& slot = rec[table.FieldDefs()[static_cast<std::size_t>(i)].name];
            if (v.IsNull())
                slot = nullptr;
            else if (v.IsBoolean())
                slot = v.AsBoolean();
            else if (v.IsInteger())
                slot = v.AsInteger();
            else
                slot = v.AsString();
        }
        records.push_back(std::move(rec));
    }
    // Texts are UTF-8; a stray invalid byte is shown as U+FFFD rather than failing the dump.
    ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return kOk;
}

const bool registered = RegisterCommand({"dump-table", "dump-table FILE    print a table file as JSON", DumpTable});

} // namespace
} // namespace rd::cli
