#pragma once
// The composer's rules before saving: the checks of its input and the text forms it stores.
#include "circular/CircularBoard.h"
#include "util/Clock.h"
#include "util/Interaction.h"

#include <string>
#include <string_view>
#include <vector>

namespace rd {

inline constexpr const char* kNoRecipientsText = "宛先がありません。";
inline constexpr const char* kNoSubjectText = "件名がありませんが、よろしいですか？";
inline constexpr const char* kNoRemarkText = "内容がありませんが、よろしいですか？";

// The recipients field of the composer: the names joined by ", ".
std::string RecipientsText(const std::vector<RecipientEntry>& recipients);

// The composer's checks in their order: no recipients (information box, refused), an empty
// subject and an empty remark (questions; No refuses). Half-width and full-width spaces count
// as empty, line breaks and tabs do not. True when the circular may be saved.
bool CheckInput(const std::string& recipientsText, const std::string& subject, const std::string& remark,
                Interaction& face);

// The subject as stored: blanks and control characters removed at both ends (a full-width
// space stays).
std::string TrimSubject(std::string_view subject);

// "YYYYMMDDHHNNSS" + login ID
std::string GbidText(const LocalDateTime& t, const std::string& loginID);

// The folder of the server circular folder where every PC of a user reserves the identifiers it
// hands out (one empty file per identifier, in a folder per login ID).
inline constexpr const char* kGbidReservationFolder = ";gbid";

} // namespace rd
