#pragma once
// The one definition of every table file's fields, in their fixed order. Template files are
// generated from it; every copy of a table kind has these fields in this order.
#include "store/Fields.h"
#include "store/Table.h"

#include <string>
#include <vector>

namespace rd::schema {

inline constexpr const char* kHeader = "cb_header.gbd";
inline constexpr const char* kAddFile = "cb_addfile.gbd";
inline constexpr const char* kSendUser = "cb_senduser.gbd";
inline constexpr const char* kSendUserBcc = "cb_senduser_bcc.gbd";
inline constexpr const char* kSendGroup = "cb_sendgroup.gbd";
inline constexpr const char* kSendGroupUser = "cb_sendgroup_user.gbd";
inline constexpr const char* kUser = "cb_user.gbd";

// Every table name that the template folder holds, in a fixed order.
const std::vector<std::string>& TableNames();

// The fields of a table by its file name (last path component); throws rd::Error when unknown.
const std::vector<FieldDef>& FieldsOf(const std::string& tableFileName);

// The bytes of an empty table file of that name.
std::string TemplateBytes(const std::string& tableFileName);

// Writes one empty table file per table name into `folder` (created when missing).
void WriteTemplates(const std::string& folder);

} // namespace rd::schema
