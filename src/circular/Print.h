#pragma once
// Printing circulars: the lines of one printed circular (a header block, the remark, the
// attachments and the recipients with their comments and confirmation times) and the command
// that prints the selected circulars of the shown folder, one print job each, in list order.
// The printer itself is behind TPrinter: Qt's printer in the window, a recorder in tests.
#include "store/Table.h"

#include <functional>
#include <string>
#include <vector>

namespace rd {

class Interaction;
class TShownFolder;

namespace printtext {
inline constexpr const char* kQuestion = "選択された回覧板を印刷します。よろしいですか？";
inline constexpr const char* kRule =
    "----------------------------------------------------------------------"; // 70 hyphens
inline constexpr const char* kAttachmentHeading =
    "添付ファイル一覧------------------------------------------------------";
inline constexpr const char* kRecipientHeading =
    "宛先一覧-------------------------------------------------------------";
inline constexpr const char* kNoPrinter = "通常使うプリンタが設定されていません。";
inline constexpr const char* kJobFailed = "印刷を開始できませんでした。";
} // namespace printtext

// How a stored date-time text is shown; empty stays empty.
using DateShown = std::function<std::string(const std::string& stored)>;
// The stored text read as a date-time and written as "yyyy/mm/dd hh:nn:ss" (a text that is not
// a date-time is shown as it is).
std::string PlainDateShown(const std::string& stored);

// The printed lines of the circular on which `header` stands; `addFile` and `recipients` show its
// records (a detail link). `printedAt` is a stored date-time text.
std::vector<std::string> CircularPrintLines(TMemTable& header, TMemTable& addFile, TMemTable& recipients,
                                            const std::string& printedAt, const DateShown& shown);

// The printer as the command sees it.
class TPrinter {
public:
    virtual ~TPrinter() = default;
    // Throws rd::Error when there is no printer to print on; called before anything is printed.
    virtual void Check() {}
    // One print job of plain text lines; throws rd::Error when the job cannot be opened or written.
    virtual void PrintJob(const std::string& title, const std::vector<std::string>& lines) = 0;
};

// Paper is asked for; a preview or a PDF file is not ("Skip").
enum class PrintQuestion { Ask, Skip };

// Prints the circulars `gbids` (in this order) of the shown folder, after the question. Nothing
// happens without a circular. False when nothing was printed because the person said No; a
// printer failure throws rd::Error, circulars printed before it stay printed.
bool PrintSelected(TShownFolder& shown, const std::vector<std::string>& gbids, TPrinter& printer, Interaction& face,
                   const DateShown& dateShown = PlainDateShown, PrintQuestion question = PrintQuestion::Ask);

// The file name a PDF of the circular is proposed under: its subject, trimmed, with every
// character a file name cannot hold (/ \ : * ? " < > | and control characters) as "_", then
// ".pdf"; "回覧板.pdf" for an empty subject.
std::string PdfFileNameFor(const std::string& subject);

} // namespace rd
