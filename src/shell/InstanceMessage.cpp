/*
 * Builds and cuts the frames passed between two copies of the program, and names the local server
 * where they meet. EncodeInstanceMessage writes the header with PutU32.
 * InstanceMessageReader::Next reads the header back with GetU32 from the bytes collected by Feed,
 * and returns one frame per call. A caller feeds bytes and calls Next until it returns nothing.
 * ReadCopyDataText then turns a frame's bytes into UTF-8.
 */
#include "shell/InstanceMessage.h"

#include "util/Codec.h"
#include "util/Error.h"

namespace rd {

namespace {

void PutU32(std::string& out, std::uint32_t v)
{
    // Little endian: 0x01020304 is written as the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(std::string_view s, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// One target byte plus the identifier and the count, four bytes each.
constexpr std::size_t kHeaderSize = 9;

std::string Keep(const std::string& s)
{
    std::string out;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        // The ranges are tested on the unsigned byte, so each byte of a multibyte UTF-8 character
        // becomes its own '_': a two-byte character gives "__".
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '-' || c == '_' ||
            c == '.')
            out += c;
        else
            out += '_';
    }
    return out;
}

} // namespace

std::string EncodeInstanceMessage(InstanceTarget target, std::uint32_t identifier, std::string_view text)
{
    std::string bytes = Utf8ToCp932(text, "instance message");
    // The terminating zero is included in the byte count written below.
    bytes += '\0';
    std::string out;
    out += static_cast<char>(target);
    PutU32(out, identifier);
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
    return out;
}

std::optional<InstanceMessage> InstanceMessageReader::Next()
{
    if (failed_ || buffer_.size() < kHeaderSize)
        return std::nullopt;
    auto target = static_cast<unsigned char>(buffer_[0]);
    std::uint32_t id = GetU32(buffer_, 1);
    std::uint32_t count = GetU32(buffer_, 5);
    // A bad target or an oversized count stops the reader for good: the buffer is dropped, and
    // every later call returns nothing even after more Feed.
    if ((target != 1 && target != 2) || count > kMaxInstanceData) {
        failed_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    // An incomplete frame stays in the buffer untouched, and its header is read again on the next
    // call.
    if (buffer_.size() < kHeaderSize + count)
        return std::nullopt;
    InstanceMessage m;
    m.target = static_cast<InstanceTarget>(target);
    m.identifier = id;
    m.data = buffer_.substr(kHeaderSize, count);
    buffer_.erase(0, kHeaderSize + count);
    return m;
}

std::optional<std::string> ReadCopyDataText(const InstanceMessage& message, std::uint32_t identifier)
{
    if (message.identifier != identifier)
        return std::nullopt;
    std::string_view bytes = message.data;
    // Cuts at the first zero, so bytes after an embedded zero are dropped; data with no zero is
    // taken whole.
    auto zero = bytes.find('\0');
    if (zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    try {
        return Cp932ToUtf8(bytes, "instance message");
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string InstanceServerName(const std::string& userName, const std::string& display)
{
    std::string name = "Relaydesk-" + Keep(userName);
    if (!display.empty())
        name += "-" + Keep(display);
    return name;
}

} // namespace rd
