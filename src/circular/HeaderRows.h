#pragma once
// What the header list needs of a folder's detail tables, each gathered in one pass over the
// whole table instead of once per circular: which circulars have records at all (attachments)
// and when each was last confirmed (which still wait for a confirmation: AllConfirmedIndex).
// Circulars are told apart by their exact gbid, as the detail link compares them. Each function
// reads the table's current view: a detail table is unlinked from its master first.
#include "store/Table.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace rd {

// The circulars that have at least one record in `detail` (e.g. the attachment table).
std::unordered_set<std::string> CircularsWithRecords(TMemTable& detail);

// The greatest CheckDate of each circular's recipient records, as stored; circulars without a
// confirmation are absent.
std::unordered_map<std::string, std::string> LatestCheckDates(TMemTable& recipients);

} // namespace rd
