#pragma once
// The user's signature, which the composer appends to new circulars: signature.dat in the local
// circular folder, CP932 text whose lines end with CR LF.
#include <string>

namespace rd {

inline constexpr const char* kSignatureFile = "signature.dat";

// The whole file, each line followed by CR LF; empty when the file is missing or unreadable.
std::string ReadSignature(const std::string& path);
// Writes the text whole through a temporary file renamed over the old one, so a failed write
// leaves the old signature. Throws rd::Error on failure (also for a text without a CP932 form).
void WriteSignature(const std::string& path, const std::string& text);

} // namespace rd
