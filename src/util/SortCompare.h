#pragma once
// How the sortable list view orders its items: the kind of a column follows its tag, each cell
// is read once into a key, and keys compare by kind. SortState keeps which column was clicked
// and in which direction.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

enum class SortKind {
    Text,     // bytes, ASCII a-z folded to upper case
    Integer,  // tag 1
    Currency, // tag 2: four decimal places
    Float,    // tag 3
    Image,    // tag 4: the item's image index, whatever the column
    DateTime, // tag 5
};

SortKind SortKindOfTag(int tag);

// Seconds of a local date-time on one continuous scale; nothing when the text is no date.
using DateTimeParser = std::function<std::optional<long long>(std::string_view)>;

// "yyyy/m/d", optionally followed by "h:mm" or "h:mm:ss"; "-" and "." also separate the date.
std::optional<long long> ParseListDateTime(std::string_view text);

struct SortKey {
    SortKind kind = SortKind::Text;
    // Integer and floating point: false for a text that is no number; such texts sort after
    // every number, among themselves by their text.
    bool readable = true;
    long long whole = 0; // integer, currency in ten-thousandths, image index, date-time seconds
    double real = 0;     // floating point
    std::string bytes;   // text order (SortTextKey); for unreadable numbers, of the text
};

// The cell text read as its column kind; `imageIndex` is the item's (-1 without an image).
// Empty texts count as 0; an unreadable currency as 0; an unreadable date as the earliest.
SortKey MakeSortKey(SortKind kind, std::string_view text, int imageIndex = -1, const DateTimeParser& parse = {});
// -1 when a sorts before b, 1 after, 0 when equal.
int CompareSortKeys(const SortKey& a, const SortKey& b);
int CompareSortTexts(SortKind kind, std::string_view a, std::string_view b, const DateTimeParser& parse = {});

// The bytes that text columns compare: the Shift-JIS (CP932) form of the text, so that Japanese
// sorts as it always has (kana before kanji, common kanji by reading), with ASCII a-z as A-Z.
// A character without a CP932 form sorts after all others.
std::string SortTextKey(std::string_view utf8);

class SortState {
public:
    int SortColumn() const { return sortColumn_; }
    bool IsSorted() const { return sortColumn_ != -1; }
    bool Descending() const { return direction_ != 0; }
    // First click on a column: ascending; the next click on the same column flips it.
    void ColumnClick(int column, int columnCount);
    // The comparison in the chosen direction; 0 while no column was clicked.
    int Apply(int ascendingResult) const;

private:
    int sortColumn_ = -1;
    int direction_ = 0; // 0 ascending, -1 descending
    std::vector<int> columnDirections_;
};

} // namespace rd
