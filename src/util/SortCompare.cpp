/*
 * Builds sort keys for list-column texts and compares them: the column kind decides whether a text
 * is read as an integer, a currency in ten-thousandths, a floating number, an image index, a
 * date-time in seconds or a byte key. MakeSortKey reads each text once and CompareSortKeys orders
 * keys, readable ones before unreadable ones, which fall back to the text key. Text keys come from
 * SortTextKey, which uppercases ASCII and turns other characters into CP932 bytes through one
 * iconv descriptor per thread. SortState keeps the clicked column and its direction and flips
 * compare results for descending order.
 */
#include "util/SortCompare.h"

#include "util/IconvOpen.h"
#include "util/Text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <iconv.h>

namespace rd {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign, digits with optional "," grouping, optional "." and decimals. Fills the digits of the
// integer part and of the decimals.
bool SplitDecimal(std::string_view s, bool& negative, std::string& integer, std::string& decimals)
{
    // Commas are skipped only in the integer part after at least one digit, so "1,234" gives 1234
    // while ",5" and "1.2,3" are refused; a lone sign or "." holds no digit and fails.
    negative = false;
    integer.clear();
    decimals.clear();
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool point = false;
    for (char c : s) {
        if (IsDigit(c))
            (point ? decimals : integer) += c;
        else if (c == ',' && !point && !integer.empty())
            continue;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return !integer.empty() || !decimals.empty();
}

std::optional<long long> ReadInteger(std::string_view s)
{
    bool negative = false;
    std::string integer, decimals;
    // Any point, even in "5.", makes the text a non-integer, though SplitDecimal accepts it.
    if (!SplitDecimal(s, negative, integer, decimals) || s.find('.') != std::string_view::npos)
        return std::nullopt;
    long long v = 0;
    const auto r = std::from_chars(integer.data(), integer.data() + integer.size(), v);
    // from_chars refuses digits beyond the range of long long, which makes the text unreadable.
    if (r.ec != std::errc())
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<long long> ReadCurrency(std::string_view s)
{
    bool negative = false;
    std::string integer, decimals;
    if (!SplitDecimal(s, negative, integer, decimals))
        return std::nullopt;
    long long whole = 0;
    if (!integer.empty()) {
        const auto r = std::from_chars(integer.data(), integer.data() + integer.size(), whole);
        // The bound leaves room for the scaling by 10000 and the fraction added below, even a
        // rounded-up 10000.
        if (r.ec != std::errc() || whole > LLONG_MAX / 10000 - 1)
            return std::nullopt;
    }
    long long fraction = 0;
    for (std::size_t i = 0; i < 4; ++i)
        fraction = fraction * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
    if (decimals.size() > 4 && decimals[4] >= '5') // rounded half away from zero
        ++fraction;
    // Ten-thousandths: "1,234.56789" gives 1234 and 5678, rounded to 5679 by the fifth decimal 9,
    // so 12345679.
    const long long v = whole * 10000 + fraction;
    return negative ? -v : v;
}

std::optional<double> ReadFloat(std::string_view s)
{
    std::string plain;
    // Commas are dropped anywhere and a leading "+" removed before from_chars; text it does not
    // consume fully, or a NaN, is refused.
    for (char c : s) {
        if (c != ',')
            plain += c;
    }
    if (!plain.empty() && plain.front() == '+')
        plain.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || std::isnan(v))
        return std::nullopt;
    return v;
}

// Reads up to `maxDigits` digits; false when there is none.
bool ReadNumber(std::string_view& s, int maxDigits, int& out)
{
    int n = 0;
    out = 0;
    while (!s.empty() && IsDigit(s.front()) && n < maxDigits) {
        out = out * 10 + (s.front() - '0');
        s.remove_prefix(1);
        ++n;
    }
    return n > 0;
}

int Sign(long long d)
{
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

class Cp932Converter {
public:
    // iconv_open may fail; Usable checks the descriptor before each conversion and before closing
    // it.
    Cp932Converter() : cd_(::iconv_open("CP932", "UTF-8")) {}
    ~Cp932Converter()
    {
        if (Usable())
            ::iconv_close(cd_);
    }
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    bool Usable() const { return IconvOpened(cd_); }
    // One UTF-8 character to CP932; false when it has no form there.
    bool Convert(std::string_view ch, std::string& out)
    {
        if (!Usable())
            return false;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // The iconv call just before resets the descriptor's shift state so an earlier failed
        // conversion cannot carry over; eight bytes hold any one converted character.
        char buffer[8];
        char* in = const_cast<char*>(ch.data());
        size_t inLeft = ch.size();
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = ::iconv(cd_, &in, &inLeft, &o, &outLeft);
        if (r != 0 || inLeft != 0) // irreversible conversions count as none
            return false;
        out.append(buffer, static_cast<size_t>(o - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

// Length of a UTF-8 sequence from its lead byte, 0 for a continuation byte or F8 and above; the
// following bytes are not checked here.
size_t Utf8Length(unsigned char b0)
{
    if (b0 < 0x80)
        return 1;
    if ((b0 & 0xE0) == 0xC0)
        return 2;
    if ((b0 & 0xF0) == 0xE0)
        return 3;
    if ((b0 & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

SortKind SortKindOfTag(int tag)
{
    // Tags 1 to 5 choose the numeric, image and date-time kinds; every other tag sorts as text.
    switch (tag) {
    case 1:
        return SortKind::Integer;
    case 2:
        return SortKind::Currency;
    case 3:
        return SortKind::Float;
    case 4:
        return SortKind::Image;
    case 5:
        return SortKind::DateTime;
    default:
        return SortKind::Text;
    }
}

std::optional<long long> ParseListDateTime(std::string_view text)
{
    std::string_view s = TrimAsciiBlanks(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    auto separator = [&s](std::string_view accepted) {
        if (s.empty() || accepted.find(s.front()) == std::string_view::npos)
            return false;
        s.remove_prefix(1);
        return true;
    };
    // A year of up to four digits, then month and day of up to two, each separated by "/", "-" or
    // "."; "2024-2-29" is accepted.
    if (!ReadNumber(s, 4, y) || !separator("/-.") || !ReadNumber(s, 2, mo) || !separator("/-.") || !ReadNumber(s, 2, d))
        return std::nullopt;
    // A time is optional; it follows one space or "T" plus any further spaces, needs hours and
    // minutes, may have seconds, and only blanks may follow.
    if (!s.empty()) {
        if (!separator(" T"))
            return std::nullopt;
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        if (!ReadNumber(s, 2, h) || !separator(":") || !ReadNumber(s, 2, mi))
            return std::nullopt;
        if (separator(":") && !ReadNumber(s, 2, sec))
            return std::nullopt;
        if (!TrimAsciiBlanks(s).empty())
            return std::nullopt;
    }
    // February allows 29 here; the leap check below refuses it in other years.
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap)
        return std::nullopt;
    // Days from DaysFromCivil turned into seconds: 2 days and 01:02:03 give 2*86400 + 3723 =
    // 176523.
    return DaysFromCivil(y, mo, d) * 86400LL + h * 3600LL + mi * 60LL + sec;
}

std::string SortTextKey(std::string_view utf8)
{
    // One converter per thread, since an iconv descriptor carries conversion state.
    thread_local Cp932Converter converter;
    std::string key;
    key.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0x80) {
            key += AsciiUpperChar(static_cast<char>(b0));
            ++i;
            continue;
        }
        size_t len = Utf8Length(b0);
        // A malformed lead byte or a sequence cut short is taken as one byte, so the loop always
        // moves on.
        if (len == 0 || i + len > utf8.size())
            len = 1;
        const std::string_view ch = utf8.substr(i, len);
        if (len == 1 || !converter.Convert(ch, key)) {
            key += '\xFF'; // never a Shift-JIS byte: after every character that has a form
            key.append(ch);
        }
        i += len;
    }
    return key;
}

SortKey MakeSortKey(SortKind kind, std::string_view text, int imageIndex, const DateTimeParser& parse)
{
    SortKey key;
    key.kind = kind;
    // Numeric kinds read the text without surrounding blanks; the date-time parser and the text
    // key get it as given.
    const std::string_view t = TrimAsciiBlanks(text);
    switch (kind) {
    case SortKind::Integer:
        // An empty integer or float cell stays readable with the key's default number; only a
        // non-empty unreadable text falls back to the text key.
        if (!t.empty()) {
            if (auto v = ReadInteger(t))
                key.whole = *v;
            else
                key.readable = false;
        }
        break;
    case SortKind::Currency:
        // Currency never marks a key unreadable: empty or unreadable text keeps the default value.
        if (auto v = ReadCurrency(t))
            key.whole = *v;
        break;
    case SortKind::Float:
        if (!t.empty()) {
            if (auto v = ReadFloat(t))
                key.real = *v;
            else
                key.readable = false;
        }
        break;
    case SortKind::Image:
        key.whole = imageIndex;
        break;
    case SortKind::DateTime: {
        const auto v = parse ? parse(text) : ParseListDateTime(text);
        // An unreadable date gets the smallest value, so it sorts before every real date while
        // staying among the readable keys.
        key.whole = v ? *v : LLONG_MIN;
        break;
    }
    case SortKind::Text:
        break;
    }
    // Unreadable numbers get a text key too, which CompareSortKeys then orders by.
    if (kind == SortKind::Text || !key.readable)
        key.bytes = SortTextKey(text);
    return key;
}

int CompareSortKeys(const SortKey& a, const SortKey& b)
{
    // Readable keys come before unreadable ones; both keys are taken to share one kind, as a's
    // kind alone chooses the comparison.
    if (a.readable != b.readable)
        return a.readable ? -1 : 1;
    if (a.kind == SortKind::Text || !a.readable) {
        const int c = a.bytes.compare(b.bytes);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.kind == SortKind::Float)
        return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
    return a.whole < b.whole ? -1 : a.whole > b.whole ? 1 : 0;
}

int CompareSortTexts(SortKind kind, std::string_view a, std::string_view b, const DateTimeParser& parse)
{
    // Image index -1 for both texts, so two Image keys built here compare equal.
    return CompareSortKeys(MakeSortKey(kind, a, -1, parse), MakeSortKey(kind, b, -1, parse));
}

void SortState::ColumnClick(int column, int columnCount)
{
    if (column < 0)
        return;
    // The direction list is sized on the first click only, from the column count; clicks beyond it
    // grow it below.
    if (sortColumn_ == -1 && columnDirections_.empty())
        columnDirections_.assign(static_cast<size_t>(columnCount > 0 ? columnCount : 0), 0);
    if (static_cast<size_t>(column) >= columnDirections_.size())
        columnDirections_.resize(static_cast<size_t>(column) + 1, 0); // a column added later
    // Clicking the sorted column toggles between ascending (0) and descending (-1); another column
    // starts ascending and overwrites its stored direction.
    if (column == sortColumn_)
        direction_ = columnDirections_[static_cast<size_t>(column)] == 0 ? -1 : 0;
    else
        direction_ = 0;
    columnDirections_[static_cast<size_t>(column)] = direction_;
    sortColumn_ = column;
}

int SortState::Apply(int ascendingResult) const
{
    if (!IsSorted())
        return 0;
    // Descending negates the sign of the ascending result; the answer is always -1, 0 or 1, and 0
    // when nothing is sorted.
    return direction_ != 0 ? -Sign(ascendingResult) : Sign(ascendingResult);
}

} // namespace rd
