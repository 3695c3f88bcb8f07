// Readable, stable names for the cases of parameterized tests: ctest lists each case by this
// name, so it must not depend on addresses or raw bytes of the parameter.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace rd::test {

// "c<index>_<the ASCII letters and digits of text, other runs as one '_'>", at most 48 characters.
inline std::string CaseName(std::size_t index, std::string_view text)
{
    std::string name = "c" + std::to_string(index);
    bool gap = true;
    for (const char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        if (name.size() >= 48)
            break;
        if (std::isalnum(ch) && ch < 0x80) {
            if (gap)
                name += '_';
            name += static_cast<char>(ch);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

} // namespace rd::test
