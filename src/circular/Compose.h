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

} // namespace rd
