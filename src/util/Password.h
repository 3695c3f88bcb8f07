#pragma once
// Passwords are kept only as salted slow hashes (Argon2id strings of libsodium); a typed password
// is checked against the hash and never stored or compared in clear.
#include <string>
#include <string_view>

namespace rd {

// An Argon2id hash string with the interactive limits. Throws rd::Error when out of memory.
std::string HashPassword(std::string_view password);
// True when `typed` is the password of `hash`; false for every malformed or empty hash.
bool VerifyPassword(std::string_view hash, std::string_view typed);
// True when the text looks like a hash made by HashPassword.
bool IsPasswordHash(std::string_view text);

} // namespace rd
