#pragma once
// The circular board's commands on paper and files: "回覧板印刷" (one job per selected circular on
// the default printer, without a dialog), "印刷プレビュー" (the preview, from which any printer
// can be chosen) and "PDFに出力" beside it in the menu, "添付ファイルパス変更", and
// "名前を付けて保存" of the attachment lists of the detail view and the composer.
#include "circular/Print.h"
#include "util/ui/TextPrinter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QListWidget;
class QPrinter;
class QWidget;

namespace rd {

class Interaction;
class TCBChangePathForm;
class TCBMainFrame;
class CommandHost;

namespace printtext {
inline constexpr const char* kPreviewMenu = "印刷プレビュー";
inline constexpr const char* kPdfMenu = "PDFに出力";
inline constexpr const char* kWithoutPrinter =
    "通常使うプリンタが設定されていません。\r\n印刷プレビューを表示するか、PDFファイルに出力できます。";
std::string PdfFailed(const std::string& path); // "PDFファイルを作成できませんでした。[" + path + "]"
} // namespace printtext

// The save dialog of an attachment ("名前を付けて保存"): opened with the proposed file name, asks
// before overwriting; nothing on cancel.
std::optional<std::string> AttachmentSaveDialog(QWidget* over, const std::string& proposedName);
// "名前を付けて保存" of an attachment list: the selected item's file copied to a chosen name.
void SaveFileItemAs(QListWidget* view, Interaction& face,
                    const std::function<std::optional<std::string>(const std::string&)>& dialog);

// Each print job on the default printer (QPrinterInfo), or the documents collected for one
// preview or PDF.
class TQtPrinter : public TPrinter {
public:
    void Check() override;
    void PrintJob(const std::string& title, const std::vector<std::string>& lines) override;
};
class TCollectingPrinter : public TPrinter {
public:
    void PrintJob(const std::string& title, const std::vector<std::string>& lines) override;
    std::vector<TextDocument> documents;
};

class TCBFileCommands : public QObject {
    Q_OBJECT
public:
    TCBFileCommands(TCBMainFrame& frame, Interaction& face);
    ~TCBFileCommands() override;

    // Connects the commands to the main window and adds "印刷プレビュー" and "PDFに出力" after
    // "回覧板印刷" in its menu; sets the frame's "名前を付けて保存".
    void AttachTo(CommandHost& main);

    void PrintSelected();
    void PrintPreview();
    void PrintToPdf();
    void ChangeAttachmentPaths();
    void SaveAttachment();

    TCBChangePathForm& PathForm();

    // Seams, replaced by tests.
    std::function<std::unique_ptr<TPrinter>()> NewPrinter; // default: TQtPrinter
    std::function<bool(TCBChangePathForm&)> RunPathForm;   // true on OK
    // The PDF's file name, offered the proposed one.
    std::function<std::optional<std::string>(const std::string& proposed)> PdfFileDialog;
    // Without a printer "回覧板印刷" offers the preview and the PDF instead.
    enum class WithoutPrinter { Preview, Pdf, Cancel };
    std::function<WithoutPrinter()> ChooseWithoutPrinter;
    std::function<void(const std::vector<TextDocument>&)> ShowPreview;
    std::function<std::optional<std::string>(const std::string&)> SaveDialog;

private:
    // In the main window's menu, found by their object names (tests do so too).
    QAction* PreviewMenu = nullptr;
    QAction* PdfMenu = nullptr;

    // The circulars for a preview or a PDF (nothing is asked: no paper is used); empty when
    // nothing is to be done.
    std::vector<TextDocument> CollectSelected();

    TCBMainFrame& frame_;
    Interaction& face_;
    std::unique_ptr<TCBChangePathForm> pathForm_;
};

// Writes the documents as one PDF file (each circular from a new page); throws rd::Error.
void WritePdf(const std::string& path, const std::vector<TextDocument>& documents);

} // namespace rd
