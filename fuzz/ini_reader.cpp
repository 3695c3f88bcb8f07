// Fuzz target: any bytes as an ini file. Reading either refuses them with rd::Error (not
// Shift-JIS) or answers every lookup.
#include "util/Error.h"
#include "util/Ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Computed once per process. The process id in the name gives each fuzzing process its own
    // file when they share the folder. FUZZ_TMP replaces /tmp.
    static const std::string path = [] {
        const char* dir = std::getenv("FUZZ_TMP");
        return std::string(dir ? dir : "/tmp") + "/fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        rd::IniFile ini(path);
        // Each key of these sections is read as text, integer and bool, so every conversion meets
        // the same arbitrary value; the empty name is tried as a section too.
        for (const char* section : {"System", "CircleBord", "Font", ""}) {
            for (const auto& key : ini.ReadKeys(section)) {
                (void)ini.ReadString(section, key);
                (void)ini.ReadInteger(section, key, 0);
                (void)ini.ReadBool(section, key, false);
            }
        }
        (void)ini.ReadString("System", "ServerDataPath");
        (void)ini.Text();
    } catch (const rd::Error&) {
    }
    return 0;
}
