/*
 * Turns text lines into pages of positioned runs. FlowText cuts each line at its breaks with
 * SplitBreaks, and FlowLine lays each part out left to right with the caller's widths, appending
 * printed lines to one list. That list is then cut into pages of a fixed line count, moving the
 * lines into them.
 */
#include "util/TextFlow.h"

#include <algorithm>
#include <cmath>

namespace rd {

namespace {

// Lead-byte patterns 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give one to four bytes.
std::size_t CharLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1; // a stray byte stands alone
}

// One source line as printed lines: runs split at tabs, wrapped at the page width.
void FlowLine(const std::string& line, const PageMetrics& m, std::vector<PrintedLine>& out)
{
    // The width is clamped away from zero so the division by tab below stays finite.
    const double tab = 8 * std::max(m.averageCharWidth, 1e-6);
    PrintedLine printed;
    PrintedRun run;
    double x = 0;
    auto closeRun = [&] {
        if (!run.text.empty())
            printed.push_back(std::move(run));
        run = PrintedRun{};
    };
    auto newLine = [&] {
        closeRun();
        out.push_back(std::move(printed));
        printed.clear();
        x = 0;
        run.x = 0;
    };
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t len = std::min(CharLength(static_cast<unsigned char>(line[i])), line.size() - i);
        const std::string_view ch(line.data() + i, len);
        i += len;
        if (ch == "\t") {
            // With a tab width of 8, x = 5 goes to 8 and x = 8 goes to 16; the small epsilon keeps
            // an x sitting on a stop from rounding down below it.
            double next = (std::floor(x / tab + 1e-9) + 1) * tab;
            closeRun();
            // A tab at the start of a line never wraps, so a page narrower than one tab cannot
            // loop.
            if (next > m.pageWidth && x > 0) {
                newLine();
                continue; // the tab's gap ends at the line's end
            }
            x = next;
            run.x = x;
            continue;
        }
        const double w = m.charWidth ? m.charWidth(ch) : m.averageCharWidth;
        if (x + w > m.pageWidth && x > 0)
            newLine(); // a character never fits at the start of a line: printed there anyway
        // A run starts at the x of its first character; text after a tab or a wrap starts a new
        // run.
        if (run.text.empty())
            run.x = x;
        run.text.append(ch);
        x += w;
    }
    closeRun();
    // An empty part still yields one empty printed line.
    out.push_back(std::move(printed));
}

} // namespace

std::vector<std::string> SplitBreaks(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            parts.push_back(std::move(current));
            current.clear();
            // CR LF is one break; CR followed by CR gives two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    parts.push_back(std::move(current));
    return parts;
}

std::vector<PrintedPage> FlowText(const std::vector<std::string>& lines, const PageMetrics& metrics)
{
    std::vector<PrintedLine> printed;
    for (const std::string& line : lines)
        for (const std::string& part : SplitBreaks(line))
            FlowLine(part, metrics, printed);
    const double height = std::max(metrics.lineHeight, 1e-6);
    // A page height of 100 with a line height of 12 gives 8 lines per page; never fewer than 1.
    const auto perPage = static_cast<std::size_t>(std::max(1.0, std::floor(metrics.pageHeight / height + 1e-9)));
    std::vector<PrintedPage> pages;
    for (std::size_t i = 0; i < printed.size(); i += perPage)
        pages.emplace_back(
            std::make_move_iterator(printed.begin() + static_cast<long>(i)),
            std::make_move_iterator(printed.begin() + static_cast<long>(std::min(printed.size(), i + perPage))));
    return pages;
}

} // namespace rd
