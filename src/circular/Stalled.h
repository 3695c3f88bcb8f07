#pragma once
// Whether a circular has waited too long for a confirmation: the latest of its send time and its
// recipients' confirmation times lies at least `stopTime` minutes before now (the clock of
// util/Clock.h, so tests can fix it).
#include "store/DataFolders.h"
#include "store/Table.h"

#include <string>
#include <vector>

namespace rd {

// `createDate` and `checkDates` are stored date-time texts; empty check dates never count.
// Throws rd::Error when the latest text cannot be read as a date-time.
bool IsStalled(const std::string& createDate, const std::vector<std::string>& checkDates, int stopTime);

// `header` stands on one circular; `recipients` shows its recipient records (a detail table or
// filtered to it). The recipient table's position is kept.
bool IsStalled(TMemTable& header, TMemTable& recipients, int stopTime);

// Whether a sequential circular in the user's 回覧中 (only the user's own with StopCheckSelf)
// has waited StopTime minutes for a confirmation. Reads only the local files as the last
// receive left them; any failure (a missing or held file, an unreadable date) answers false
// and is reported nowhere: the next check tries again.
bool HasStalledCirculars(const TDataFolders& folders);

} // namespace rd
