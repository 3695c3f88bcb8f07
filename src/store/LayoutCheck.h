#pragma once
// The check that a table file read from disk has the fields of its kind.
#include "store/Table.h"

#include <string>
#include <vector>

namespace rd::schema {

// Refuses a table file of a known name whose fields are not the expected ones (names ignoring
// case, and types, in order): another version or a hand-made file would put every value copied by
// position into the wrong field. Throws rd::Error "テーブルファイルが壊れています。[path]" with
// the reason; files of other names pass.
void CheckLayout(const std::string& path, const std::vector<FieldDef>& fields);

} // namespace rd::schema
