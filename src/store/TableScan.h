#pragma once
// Reading chosen fields of every record of a local table file straight from its checked bytes,
// without building a table: for a pass over a whole history (searching), where a table of
// 100,000 records would cost more than the pass itself.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// One value of a scanned record: its text (empty for a missing or non-text value) and, for a
// boolean, whether it is true.
struct ScannedValue {
    std::string_view text;
    bool truth = false;
};

// What TFileDataSet::ScanPlain visits, with booleans told apart (throws as LoadPlain, and for a
// field the file lacks); each field is named once. The views are valid during the visit only.
void ScanPlainValues(const std::string& path, const std::vector<std::string>& fields,
                     const std::function<void(const ScannedValue* values)>& visit);

} // namespace rd
