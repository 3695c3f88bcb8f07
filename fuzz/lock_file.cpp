// Fuzz target: any bytes as a lock file left in the server circular folder. Reading either
// refuses them with rd::Error (unreadable, too few lines, not Shift-JIS) or gives a lock whose
// refusal text and owner check can be made.
#include "circular/Locks.h"
#include "util/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = [] {
        const char* dir = std::getenv("FUZZ_TMP");
        return std::string(dir ? dir : "/tmp") + "/20241201090000fuzz" + std::to_string(::getpid()) + ".lock";
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        const rd::LockInfo lock = rd::ReadLockFile(path);
        (void)rd::LockKindText(lock.kind);
        (void)rd::IsOwnLock(lock, "yamada");
        (void)rd::locktext::Refused(lock, rd::kLockConfirm);
        (void)rd::LockAgeText(lock.ageSeconds);
    } catch (const rd::Error&) {
    }
    return 0;
}
