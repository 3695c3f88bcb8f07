// Fuzz target: any bytes from the local socket between two copies of the program, fed in pieces.
// The reader cuts out messages or fails; nothing else.
#include "shell/InstanceMessage.h"
#include "util/Error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 16; // the first byte picks how the stream is cut
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    rd::InstanceMessageReader reader;
    while (!reader.Failed()) {
        const std::string_view chunk = rest.substr(0, piece);
        rest.remove_prefix(chunk.size());
        reader.Feed(chunk);
        while (auto message = reader.Next()) {
            try {
                (void)rd::ReadCopyDataText(*message, rd::kInstanceMessageID);
            } catch (const rd::Error&) {
            }
        }
        if (rest.empty())
            break;
    }
    return 0;
}
