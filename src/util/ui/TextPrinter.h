#pragma once
// Printing plain text lines with Qt: the lines are flowed onto pages by FlowText (util/TextFlow.h)
// with the printer font's widths and drawn top to bottom, without page header or footer.
#include <QFont>
#include <QString>

#include <string>
#include <vector>

class QPainter;
class QPrinter;

namespace rd {

struct TextDocument {
    std::string title;
    std::vector<std::string> lines;
};

// The font lines are printed in.
QFont TextPrintFont();

// One print job on `printer` holding the documents in order, each beginning on a new page.
// Throws rd::Error (printtext-like `failedText`) when the job cannot be opened.
void PrintTextDocuments(QPrinter& printer, const std::vector<TextDocument>& documents, const std::string& failedText);

// Writes the documents as a PDF file laid out as printed, whose text (searching, copying) is the
// printed text. Throws rd::Error(`failedText`) when the file cannot be written.
void WriteTextDocumentsPdf(const std::string& path, const std::vector<TextDocument>& documents,
                           const std::string& failedText);

// Draws the documents on a painter already open on `printer` (a print preview hands one).
void PaintTextDocuments(QPrinter& printer, QPainter& painter, const std::vector<TextDocument>& documents);

} // namespace rd
