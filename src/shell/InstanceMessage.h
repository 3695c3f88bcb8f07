#pragma once
// The messages between two copies of the program on one desktop: a second copy hands "OPEN" to
// the running copy's tray window, then its command text to the main window. Each message carries
// an identifier (the program uses 1) and a zero-terminated Shift-JIS text, framed for a local
// stream socket:
//   target (1 byte: 1 tray window, 2 main window), identifier (4 bytes, little endian),
//   byte count (4 bytes, little endian, the terminating zero included), the bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rd {

enum class InstanceTarget : std::uint8_t { TrayWindow = 1, MainWindow = 2 };

inline constexpr std::uint32_t kInstanceMessageID = 1;
inline constexpr const char* kOpenMessage = "OPEN";
// A frame larger than this is refused (and the connection dropped).
inline constexpr std::uint32_t kMaxInstanceData = 1u << 20;

struct InstanceMessage {
    InstanceTarget target = InstanceTarget::TrayWindow;
    std::uint32_t identifier = 0;
    std::string data; // as sent: Shift-JIS bytes with the terminating zero
};

// One framed message with the UTF-8 text converted to Shift-JIS and zero-terminated.
// Throws rd::Error when the text has no Shift-JIS form.
std::string EncodeInstanceMessage(InstanceTarget target, std::uint32_t identifier, std::string_view text);

// Collects bytes from a stream and cuts them into messages.
class InstanceMessageReader {
public:
    void Feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete message, if any. A malformed frame makes Failed() true.
    std::optional<InstanceMessage> Next();
    bool Failed() const { return failed_; }

private:
    std::string buffer_;
    bool failed_ = false;
};

// The text of a message up to its first zero byte, as UTF-8, when its identifier is
// `identifier`; nothing for another identifier or bytes that are not Shift-JIS.
std::optional<std::string> ReadCopyDataText(const InstanceMessage& message, std::uint32_t identifier);

// The name of the local server that finds the running copy: one per user and display.
// Only letters, digits, "-", "_" and "." survive in it.
std::string InstanceServerName(const std::string& userName, const std::string& display);

} // namespace rd
