/*
 * Turns the current record of an in-memory table into an ordered JSON object keyed by field name.
 * Integer and boolean fields keep their JSON types, and every other field type is written as its
 * string form.
 */
#include "cli/CircularJson.h"

namespace rd::cli {

nlohmann::ordered_json RecordJson(TMemTable& table)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField f = table.Fields(i);
        switch (f.DataType()) {
        case FieldType::Integer:
            record[f.FieldName()] = f.AsInteger();
            break;
        case FieldType::Boolean:
            record[f.FieldName()] = f.AsBoolean();
            break;
        default:
            record[f.FieldName()] = f.AsString();
        }
    }
    return record;
}

} // namespace rd::cli
