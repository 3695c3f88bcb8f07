// Fuzz target: any bytes as a table file whose magic, version, length and checksum are made
// right first, so that the checks of the schema and the records behind them are reached (random
// bytes almost never carry a matching checksum).
#include "TableRoundTrip.h"

#include "store/TableFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kLengthAt = 16;
    if (bytes.size() < kLengthAt + 8 + rd::tablefile::kTrailerSize)
        return rd::fuzz::TableRoundTrip(bytes);
    std::memcpy(bytes.data(), rd::tablefile::kMagic, sizeof rd::tablefile::kMagic);
    const std::uint32_t version = rd::tablefile::kVersion;
    std::memcpy(bytes.data() + 8, &version, sizeof version); // as the writer stores them
    const std::uint64_t length = bytes.size();
    std::memcpy(bytes.data() + kLengthAt, &length, sizeof length);
    rd::tablefile::Seal(bytes);
    return rd::fuzz::TableRoundTrip(bytes);
}
