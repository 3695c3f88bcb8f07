#include "util/Codec.h"

#include "util/Error.h"
#include "util/Paths.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace rd {

namespace {
// Converts all of `in`; false at the first sequence that has no form in the target code.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out)
{
    out.clear();
    if (in.empty())
        return true;
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Error(std::string("文字コードの変換を準備できません。[") + from + " -> " + to + "]");
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t done = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (r > 0) { // irreversible conversions count as having no form
                ok = false;
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ or an incomplete sequence at the end
        break;
    }
    if (ok) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        done = out.size() - outLeft;
    }
    ::iconv_close(cd);
    out.resize(done);
    return ok;
}

std::string Where(const std::string& source)
{
    return source.empty() ? std::string() : "[" + source + "]";
}
} // namespace

std::string Cp932ToUtf8(std::string_view bytes, const std::string& source)
{
    std::string out;
    if (!Convert("UTF-8", "CP932", bytes, out))
        throw Error("Shift-JISとして読めない文字が含まれています。" + Where(source));
    return out;
}

std::string Utf8ToCp932(std::string_view text, const std::string& source)
{
    std::string out;
    if (!Convert("CP932", "UTF-8", text, out)) {
        std::string list;
        for (const auto& ch : CharactersWithoutCp932Form(text))
            list += (list.empty() ? "" : " ") + ch;
        throw Error("Shift-JISで表せない文字が含まれているため保存できません。" + Where(source) +
                    (list.empty() ? std::string() : "\r\n" + list));
    }
    return out;
}

bool HasCp932Form(std::string_view text)
{
    std::string out;
    return Convert("CP932", "UTF-8", text, out);
}

std::vector<std::string> CharactersWithoutCp932Form(std::string_view text)
{
    std::vector<std::string> found;
    std::string out;
    if (Convert("CP932", "UTF-8", text, out))
        return found;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        n = std::min(n, text.size() - i);
        const std::string ch(text.substr(i, n));
        if (!Convert("CP932", "UTF-8", ch, out) && std::find(found.begin(), found.end(), ch) == found.end())
            found.push_back(ch);
        i += n;
    }
    return found;
}

std::string ReadShiftJisFile(const std::string& path)
{
    return Cp932ToUtf8(ReadWholeFile(path), path);
}

void WriteShiftJisFile(const std::string& path, std::string_view text)
{
    WriteFileAtomic(path, Utf8ToCp932(text, path));
}

} // namespace rd
