/*
 * Hashes and checks passwords with libsodium's crypto_pwhash string format. InitSodium runs
 * sodium_init once per process through a once flag, so callers need no setup order.
 */
#include "util/Password.h"

#include "util/Error.h"

#include <mutex>
#include <sodium.h>

namespace rd {

namespace {
void InitSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw Error("暗号ライブラリを初期化できません。");
    });
}
} // namespace

std::string HashPassword(std::string_view password)
{
    InitSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error("パスワードの暗号化に失敗しました。");
    // crypto_pwhash_str writes a zero-terminated string into out, and the returned std::string
    // ends at that terminator.
    return out;
}

bool VerifyPassword(std::string_view hash, std::string_view typed)
{
    // Text without an accepted prefix, or too long for the library's fixed buffer, is refused
    // before the library is touched.
    if (!IsPasswordHash(hash) || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    InitSodium();
    std::string h(hash); // crypto_pwhash_str_verify wants a zero-terminated string
    return crypto_pwhash_str_verify(h.c_str(), typed.data(), typed.size()) == 0;
}

bool IsPasswordHash(std::string_view text)
{
    return text.rfind("$argon2id$", 0) == 0 || text.rfind("$argon2i$", 0) == 0;
}

} // namespace rd
