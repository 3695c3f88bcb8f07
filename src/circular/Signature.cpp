#include "circular/Signature.h"

#include "util/Codec.h"

namespace rd {

std::string ReadSignature(const std::string& path)
{
    std::string text;
    try {
        text = ReadShiftJisFile(path);
    } catch (...) {
        return {}; // a missing or unreadable signature is simply empty
    }
    // Read line by line: every line, also the last one, ends in CR LF; a lone CR or LF ends a
    // line too.
    std::string result;
    result.reserve(text.size() + 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            result.append(text, i, std::string::npos);
            result += "\r\n";
            break;
        }
        result.append(text, i, end - i);
        result += "\r\n";
        i = end + 1;
        if (text[end] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    return result;
}

void WriteSignature(const std::string& path, const std::string& text)
{
    WriteShiftJisFile(path, text);
}

} // namespace rd
