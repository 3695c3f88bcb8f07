/*
 * Lays out lists of text lines on printer pages and, for PDF output, repairs the file's text
 * mapping. PaintTextDocuments measures the print font on the printer device and passes those
 * metrics to FlowText. It then draws each returned run at its x position, on baselines one line
 * spacing apart. PrintTextDocuments opens and closes the painter around that drawing.
 * WriteTextDocumentsPdf prints to a PDF file, then looks for printed characters whose glyph a
 * lower, unprinted code point also maps to, and passes any it finds to MendToUnicodeMaps.
 */
#include "util/ui/TextPrinter.h"

#include "util/Error.h"
#include "util/TextFlow.h"
#include "util/ui/PdfMend.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QRawFont>

#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

namespace rd {

QFont TextPrintFont()
{
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"), 10);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

void PaintTextDocuments(QPrinter& printer, QPainter& painter, const std::vector<TextDocument>& documents)
{
    // The font and its metrics are bound to the printer, so widths and heights are in the same
    // device pixels as the page rect.
    const QFont font(TextPrintFont(), &printer);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF fm(font, &printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    std::unordered_map<std::string, double> widths;
    PageMetrics m;
    m.pageWidth = page.width();
    m.pageHeight = page.height();
    m.lineHeight = fm.lineSpacing();
    m.averageCharWidth = fm.averageCharWidth();
    // FlowText asks for character widths through this lambda. Each distinct character, keyed by
    // its UTF-8 bytes, is measured once and then served from `widths`.
    m.charWidth = [&](std::string_view ch) {
        auto [it, added] = widths.try_emplace(std::string(ch), 0.0);
        if (added)
            it->second = fm.horizontalAdvance(QString::fromUtf8(ch.data(), static_cast<qsizetype>(ch.size())));
        return it->second;
    };
    // Only the very first page skips newPage, so every later page starts a new sheet, including
    // the first page of each following document.
    bool first = true;
    for (const TextDocument& doc : documents) {
        for (const PrintedPage& p : FlowText(doc.lines, m)) {
            if (!first)
                printer.newPage();
            first = false;
            // The first baseline sits one ascent down, so the top of the first row's glyphs meets
            // the page rect's top.
            double y = fm.ascent();
            for (const PrintedLine& line : p) {
                for (const PrintedRun& run : line)
                    painter.drawText(QPointF(run.x, y), QString::fromStdString(run.text));
                y += m.lineHeight;
            }
        }
    }
}

namespace {

// Qt's PDF writer names each glyph by the lowest code point the font maps to it. For each printed
// character whose glyph has a lower code point that was not printed, that code point and the
// printed character.
std::map<char32_t, char32_t> MisnamedCharacters(const QFont& font, const std::vector<TextDocument>& documents)
{
    std::set<char32_t> printed;
    for (const TextDocument& doc : documents)
        for (const std::string& line : doc.lines)
            for (char32_t c : QString::fromStdString(line).toUcs4())
                if (c < 0x10000)
                    printed.insert(c);
    std::map<char32_t, char32_t> misnamed;
    if (printed.empty())
        return misnamed;
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return misnamed;
    QString all;
    // Builds one QChar for every BMP code point except 0 and the surrogates, in ascending order.
    // Each index of `all` therefore stands for exactly one code point: index 0 is U+0001, and
    // U+E000 follows U+D7FF.
    for (char16_t c = 1; c < 0xD800; ++c)
        all += QChar(c);
    for (char32_t c = 0xE000; c < 0x10000; ++c)
        all += QChar(static_cast<char16_t>(c));
    const QList<quint32> glyphs = raw.glyphIndexesForString(all);
    std::unordered_map<quint32, char32_t> lowest;
    // Glyph 0 (no glyph) is skipped. Because `all` ascends and try_emplace keeps the first entry,
    // each glyph ends up mapped to its lowest code point.
    for (qsizetype i = 0; i < all.size() && i < glyphs.size(); ++i)
        if (glyphs[i] != 0)
            lowest.try_emplace(glyphs[i], all[i].unicode());
    for (qsizetype i = 0; i < all.size() && i < glyphs.size(); ++i) {
        const char32_t c = all[i].unicode();
        if (!printed.count(c) || glyphs[i] == 0)
            continue;
        // Suppose printed c shares glyph g with a lower code point f. If f was never printed, the
        // pair f→c is recorded. If f was printed too, nothing is recorded.
        const char32_t first = lowest[glyphs[i]];
        if (first != c && !printed.count(first))
            misnamed.emplace(first, c);
    }
    return misnamed;
}

} // namespace

void WriteTextDocumentsPdf(const std::string& path, const std::vector<TextDocument>& documents,
                           const std::string& failedText)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    // The file is printed completely first, because the mend works on the finished file.
    PrintTextDocuments(printer, documents, failedText);
    try {
        // Any exception from the scan or the mend removes the `.tmp` file beside `path` and is
        // rethrown as Error(failedText).
        if (const auto misnamed = MisnamedCharacters(TextPrintFont(), documents); !misnamed.empty())
            MendToUnicodeMaps(path, misnamed);
    } catch (const std::exception&) {
        std::error_code ec;
        std::filesystem::remove(path + ".tmp", ec);
        throw Error(failedText);
    }
}

void PrintTextDocuments(QPrinter& printer, const std::vector<TextDocument>& documents, const std::string& failedText)
{
    // The job takes the title of the first document only.
    if (!documents.empty())
        printer.setDocName(QString::fromStdString(documents.front().title));
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(failedText);
    PaintTextDocuments(printer, painter, documents);
    if (!painter.end())
        throw Error(failedText);
}

} // namespace rd
