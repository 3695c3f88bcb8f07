#pragma once
// Flowing plain text lines onto pages: a line wider than the page continues on the next printed
// line, a tab advances to the next multiple of eight average character widths, and a new page
// begins when the next printed line would not fit. Widths come from the caller (the printer's
// font), so the rules can be checked without a printer.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

struct PageMetrics {
    double pageWidth = 0;        // printable width
    double pageHeight = 0;       // printable height
    double lineHeight = 1;       // distance from one printed line to the next
    double averageCharWidth = 1; // the font's average character width (tab stops)
    // Advance of one character (one UTF-8 encoded code point).
    std::function<double(std::string_view character)> charWidth;
};

// A piece of text drawn at horizontal offset x of its printed line.
struct PrintedRun {
    double x = 0;
    std::string text;
    bool operator==(const PrintedRun&) const = default;
};
using PrintedLine = std::vector<PrintedRun>; // empty: a blank line
using PrintedPage = std::vector<PrintedLine>;

// A text cut at its line breaks ("\r\n", "\n" or "\r"); one empty part for an empty text.
std::vector<std::string> SplitBreaks(const std::string& text);

// The pages of the lines. A line holding line breaks ("\r\n", "\n" or "\r") counts as several
// lines. Every page holds at least one printed line, so a page too small still makes progress.
std::vector<PrintedPage> FlowText(const std::vector<std::string>& lines, const PageMetrics& metrics);

} // namespace rd
