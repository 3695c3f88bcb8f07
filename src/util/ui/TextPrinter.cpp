#include "util/ui/TextPrinter.h"

#include "util/Error.h"
#include "util/TextFlow.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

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
    m.charWidth = [&](std::string_view ch) {
        auto [it, added] = widths.try_emplace(std::string(ch), 0.0);
        if (added)
            it->second = fm.horizontalAdvance(QString::fromUtf8(ch.data(), static_cast<qsizetype>(ch.size())));
        return it->second;
    };
    bool first = true;
    for (const TextDocument& doc : documents) {
        for (const PrintedPage& p : FlowText(doc.lines, m)) {
            if (!first)
                printer.newPage();
            first = false;
            double y = fm.ascent();
            for (const PrintedLine& line : p) {
                for (const PrintedRun& run : line)
                    painter.drawText(QPointF(run.x, y), QString::fromStdString(run.text));
                y += m.lineHeight;
            }
        }
    }
}

void PrintTextDocuments(QPrinter& printer, const std::vector<TextDocument>& documents, const std::string& failedText)
{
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
