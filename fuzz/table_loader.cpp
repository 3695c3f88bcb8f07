// Fuzz target: any bytes as a table file. A load either refuses them with rd::Error or gives a
// table whose saved form loads again to the same records.
#include "TableRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return rd::fuzz::TableRoundTrip(std::string(reinterpret_cast<const char*>(data), size));
}
