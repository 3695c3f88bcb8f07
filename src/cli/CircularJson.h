#pragma once
// The JSON forms of table records that list and show print (stable shapes: texts as strings,
// an empty text as "", integers as numbers, booleans as true/false).
#include "store/Table.h"

#include <nlohmann/json.hpp>

namespace rd::cli {

// Every field of the current record, by name.
nlohmann::ordered_json RecordJson(TMemTable& table);

} // namespace rd::cli
