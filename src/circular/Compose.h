#pragma once
// What the composer opens with: a circular of a local folder read back for re-editing, and the
// remark of a new circular with the user's signature.
#include "circular/CircularBoard.h"

#include <string>

namespace rd {

class TDataFolders;

// The circular `gbid` of the local folder `folderName`: subject, remark and kind from its
// header, its attachments in table order, its recipients by SendSeq. The administrators' Bcc
// records are not read (saving adds them again). `replaceID` is left empty. Throws rd::Error
// when the circular is not in the folder.
OutboxCircular LoadCircularForEdit(const TDataFolders& folders, const std::string& folderName, const std::string& gbid);

// The remark of a new circular: with a signature that is not blank, the given remark, a line
// break and the signature as stored; otherwise the given remark.
std::string RemarkWithSignature(const std::string& remark, const std::string& signature);

// Closing a composer whose circular changed since it opened asks this (はい: saved to the
// outbox as "送信箱へ保存" does; いいえ: discarded; キャンセル: the composer stays open).
inline constexpr const char* kSaveOnCloseText = "送信箱へ保存しますか？";
// True when subject, remark, recipients or attachments differ from how the composer opened.
bool ComposerChanged(const OutboxCircular& opened, const OutboxCircular& now);

} // namespace rd
