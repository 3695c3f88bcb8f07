#pragma once
// Finding circulars in all seven local folders by words and filters. Every search reads the
// folders' table files as they stand, so there is no index to keep in step with the commands
// that write them. A word matches the subject, the remark, the author's name, an attachment's
// file name or a recipient's comment, ignoring case and width (util/TextFold.h); every word must
// match somewhere in the circular.
#include "circular/Folders.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

enum class SearchKind { Any, Broadcast, Sequential };
// Unread: not yet opened in 未確認 or 確認済 (the only folders where opening marks a circular);
// Waiting: a recipient has still to confirm; Done: every recipient has confirmed.
enum class SearchState { Any, Unread, Waiting, Done };

struct SearchQuery {
    std::vector<std::string> words; // folded, as SearchWords gives them
    std::string folder;             // one of the seven; empty: all of them
    std::string from, to;           // "yyyy/mm/dd" (SearchDate): CreateDate on or after, on or before that day
    SearchKind kind = SearchKind::Any;
    SearchState state = SearchState::Any;

    // True when no word and no filter is given.
    bool Empty() const;
};

// A day of a date filter in the stored form "yyyy/mm/dd", from "yyyy/mm/dd" or "yyyy-mm-dd"
// (month and day also with one digit); nothing when the text is no valid date.
std::optional<std::string> SearchDate(std::string_view text);

// The circulars a search found: where each stands, and the header list item as that folder's
// list shows it (image, bold).
struct SearchHit {
    std::string folder;
    HeaderRow row;
    bool sequential = false;
    bool readCheck = false;
    bool allConfirmed = false;
};

inline constexpr const char* kTooManyWordsText = "検索する語が多すぎます。";

// Searches the local folders below `localCircularFolder` (ending in "/"): newest first (by
// CreateDate; the same date in tree order of the folders). A circular standing in two folders is
// found once in each. `stopTime` is the minutes after which a circulating circular counts as
// stalled (its picture). Throws rd::Error when a table cannot be read, or with more than 64
// different words (kTooManyWordsText).
std::vector<SearchHit> SearchCirculars(const std::string& localCircularFolder, const SearchQuery& query,
                                       int stopTime = 120);

} // namespace rd
