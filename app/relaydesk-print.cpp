// relaydesk-print --pdf FILE [--title TITLE]: writes the plain text lines read from standard input
// (UTF-8, one per line) as a PDF file, laid out as the program prints them. relaydesk-cli runs it
// for "print --pdf", so that the command-line client itself never links Qt.
#include "util/Error.h"
#include "util/ui/TextPrinter.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string pdf, title;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pdf" && i + 1 < argc)
            pdf = argv[++i];
        else if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else {
            std::fprintf(stderr, "usage: relaydesk-print --pdf FILE [--title TITLE] < lines\n");
            return 2;
        }
    }
    if (pdf.empty()) {
        std::fprintf(stderr, "usage: relaydesk-print --pdf FILE [--title TITLE] < lines\n");
        return 2;
    }
    // No window is ever shown: the PDF needs fonts only.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    rd::TextDocument doc{title, {}};
    std::string line;
    while (std::getline(std::cin, line))
        doc.lines.push_back(line);

    const std::string failed = "PDFファイルを作成できませんでした。[" + pdf + "]";
    try {
        rd::WriteTextDocumentsPdf(pdf, {doc}, failed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
