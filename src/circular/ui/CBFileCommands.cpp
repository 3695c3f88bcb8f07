/*
 * Runs the circular board's print, preview, PDF, attachment-path and attachment-save commands on
 * the selected circulars. Each outside step (making a printer, the path form, the file dialogs,
 * the preview, the no-printer choice) goes through a std::function member that the constructor
 * sets to a Qt default, so replacing one member changes that step without touching the command
 * flow. AttachTo must run before any menu item or command reaches these methods. The preview and
 * the PDF both collect the selection as TextDocuments through TCollectingPrinter. Errors derived
 * from std::exception are reported through face_.Fail instead of leaving the command.
 */
#include "circular/ui/CBFileCommands.h"

#include "circular/AttachmentPaths.h"
#include "circular/Folders.h"
#include "circular/ui/CBChangePathForm.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/AttachmentList.h"
#include "store/ui/CommandHost.h"
#include "util/Error.h"
#include "util/Interaction.h"
#include "util/ui/TextPrinter.h"
#include "util/ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QPrinter>
#include <QPrinterInfo>

namespace rd {

namespace {
// An empty stored date stays empty instead of going through DisplayDateTime; any other text is
// converted for display.
std::string ShownDate(const std::string& stored)
{
    return stored.empty() ? std::string() : TCBMainFrame::DisplayDateTime(stored).toStdString();
}
} // namespace

namespace printtext {
std::string PdfFailed(const std::string& path)
{
    return "PDFファイルを作成できませんでした。[" + path + "]";
}
} // namespace printtext

// ---- attachment saving ----------------------------------------------------------------------

std::optional<std::string> AttachmentSaveDialog(QWidget* over, const std::string& proposedName)
{
    // Qt reads the patterns from the last ASCII parentheses; the details are not shown.
    const QString chosen = QFileDialog::getSaveFileName(over, QStringLiteral("名前を付けて保存"), Q(proposedName),
                                                        QStringLiteral("すべてのファイル（*.*） (*)"), nullptr,
                                                        QFileDialog::HideNameFilterDetails);
    // getSaveFileName returns an empty string on cancel, which becomes nullopt.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

// Does nothing when no item is selected; with several selected, only the first item of
// selectedItems() is saved.
void SaveFileItemAs(QListWidget* view, Interaction& face,
                    const std::function<std::optional<std::string>(const std::string&)>& dialog)
{
    const QList<QListWidgetItem*> selected = view->selectedItems();
    if (selected.isEmpty())
        return;
    AttachmentSaver saver;
    saver.SaveDialog = dialog;
    SaveAttachmentAs(GetFileItemPath(selected.front()), face, saver);
}

// ---- printers -------------------------------------------------------------------------------

void TQtPrinter::Check()
{
    // PrintSelected catches this Error to offer the preview or a PDF instead of paper.
    if (QPrinterInfo::defaultPrinter().isNull())
        throw Error(printtext::kNoPrinter);
}

void TQtPrinter::PrintJob(const std::string& title, const std::vector<std::string>& lines)
{
    // Each job builds its own QPrinter on the current default printer, so each circular is printed
    // as a separate job.
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    PrintTextDocuments(printer, {TextDocument{title, lines}}, printtext::kJobFailed);
}

// Prints nothing; it appends each job in call order so the preview or PDF gets the same pages
// paper would.
void TCollectingPrinter::PrintJob(const std::string& title, const std::vector<std::string>& lines)
{
    documents.push_back(TextDocument{title, lines});
}

void WritePdf(const std::string& path, const std::vector<TextDocument>& documents)
{
    WriteTextDocumentsPdf(path, documents, printtext::PdfFailed(path));
}

// ---- commands -------------------------------------------------------------------------------

TCBFileCommands::TCBFileCommands(TCBMainFrame& frame, Interaction& face) : QObject(&frame), frame_(frame), face_(face)
{
    setObjectName(QStringLiteral("CBFileCommands"));
    NewPrinter = [] { return std::make_unique<TQtPrinter>(); };
    // Only Accepted counts as OK; closing the form any other way cancels the change.
    RunPathForm = [](TCBChangePathForm& form) { return form.exec() == QDialog::Accepted; };
    PdfFileDialog = [this](const std::string& proposed) -> std::optional<std::string> {
        const QString chosen = QFileDialog::getSaveFileName(frame_.window(), QString::fromUtf8(printtext::kPdfMenu),
                                                            Q(proposed), QStringLiteral("PDF（*.pdf） (*.pdf)"),
                                                            nullptr, QFileDialog::HideNameFilterDetails);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.toStdString();
    };
    ShowPreview = [this](const std::vector<TextDocument>& documents) {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog preview(&printer, frame_.window());
        preview.setWindowTitle(QString::fromUtf8(printtext::kPreviewMenu));
        // The lambda captures documents by reference; this holds because preview.exec() blocks
        // until the dialog closes, so no repaint can come after the vector is gone.
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&documents](QPrinter* p) {
            QPainter painter(p);
            PaintTextDocuments(*p, painter, documents);
        });
        preview.exec();
    };
    SaveDialog = [this](const std::string& proposed) { return AttachmentSaveDialog(frame_.window(), proposed); };
    // Closing the box without a button leaves clickedButton matching neither button, so it counts
    // as Cancel just like the cancel button.
    ChooseWithoutPrinter = [this] {
        QMessageBox box(
            QMessageBox::Information, QStringLiteral("Relaydesk"),
            QString::fromUtf8(printtext::kWithoutPrinter).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
            QMessageBox::NoButton, frame_.window());
        QPushButton* preview = box.addButton(QString::fromUtf8(printtext::kPreviewMenu), QMessageBox::AcceptRole);
        QPushButton* pdf = box.addButton(QString::fromUtf8(printtext::kPdfMenu), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        box.setDefaultButton(preview);
        box.exec();
        return box.clickedButton() == preview ? WithoutPrinter::Preview
               : box.clickedButton() == pdf   ? WithoutPrinter::Pdf
                                              : WithoutPrinter::Cancel;
    };
}

TCBFileCommands::~TCBFileCommands() = default;

// Built on first use and then reused, so later runs get the same form object.
TCBChangePathForm& TCBFileCommands::PathForm()
{
    if (!pathForm_)
        pathForm_ = std::make_unique<TCBChangePathForm>(face_, frame_.window());
    return *pathForm_;
}

// The commands are connected before the menu is looked up, so they still work when the menu or the
// print action is missing; only the extra menu items are then skipped.
void TCBFileCommands::AttachTo(CommandHost& main)
{
    main.ConnectCommand(MainCommand::Print, [this] { PrintSelected(); });
    main.ConnectCommand(MainCommand::ChangeAttachmentPaths, [this] { ChangeAttachmentPaths(); });
    frame_.CommandHooks().saveAttachment = [this] { SaveAttachment(); };
    QAction* print = main.MenuAction(MainCommand::Print);
    QMenu* menu = main.MenuOf(QStringLiteral("回覧板(&R)"));
    if (!print || !menu)
        return;
    const QList<QAction*> actions = menu->actions();
    const qsizetype at = actions.indexOf(print);
    // Menu [A, Print, B] gives at 1 and before B, so the result is [A, Print, Preview, PDF, B];
    // when Print is last or absent, before is null and insertAction appends.
    QAction* before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
    PreviewMenu = new QAction(QString::fromUtf8(printtext::kPreviewMenu), menu);
    PreviewMenu->setObjectName(QStringLiteral("PrintPreviewMenu"));
    PdfMenu = new QAction(QString::fromUtf8(printtext::kPdfMenu), menu);
    PdfMenu->setObjectName(QStringLiteral("PrintPdfMenu"));
    for (QAction* a : {PreviewMenu, PdfMenu}) {
        // Visibility is copied once here; later changes to the print action do not follow.
        a->setVisible(print->isVisible()); // offered to whoever may print
        menu->insertAction(before, a);
    }
    connect(PreviewMenu, &QAction::triggered, this, [this] { PrintPreview(); });
    connect(PdfMenu, &QAction::triggered, this, [this] { PrintToPdf(); });
}

void TCBFileCommands::PrintSelected()
{
    const std::vector<std::string> gbids = frame_.SelectedGbids();
    if (gbids.empty())
        return;
    try {
        std::unique_ptr<TPrinter> printer = NewPrinter();
        // This inner try catches only the Error from Check; a missing ChooseWithoutPrinter counts
        // as Cancel, and the return skips the paper print in every case.
        try {
            printer->Check();
        } catch (const Error&) {
            // No printer: paper is out of reach, the preview and a PDF are not.
            switch (ChooseWithoutPrinter ? ChooseWithoutPrinter() : WithoutPrinter::Cancel) {
            case WithoutPrinter::Preview:
                PrintPreview();
                break;
            case WithoutPrinter::Pdf:
                PrintToPdf();
                break;
            case WithoutPrinter::Cancel:
                break;
            }
            return;
        }
        // Any std::exception from making the printer or printing reaches the outer catch.
        rd::PrintSelected(frame_.Shown(), gbids, *printer, face_, ShownDate);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

std::vector<TextDocument> TCBFileCommands::CollectSelected()
{
    TCollectingPrinter collected;
    // PrintQuestion::Skip is passed because a preview or PDF uses no paper, and the collected
    // documents are moved out of the local collector.
    rd::PrintSelected(frame_.Shown(), frame_.SelectedGbids(), collected, face_, ShownDate, PrintQuestion::Skip);
    return std::move(collected.documents);
}

void TCBFileCommands::PrintPreview()
{
    try {
        const std::vector<TextDocument> documents = CollectSelected();
        // Nothing selected gives no documents, so no preview opens; a missing ShowPreview also
        // skips it.
        if (!documents.empty() && ShowPreview)
            ShowPreview(documents);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

void TCBFileCommands::PrintToPdf()
{
    try {
        if (frame_.SelectedGbids().empty())
            return;
        const std::vector<TextDocument> documents = CollectSelected();
        if (documents.empty())
            return;
        // The first circular's title gives the proposed file name for the whole PDF.
        const std::string proposed = PdfFileNameFor(documents.front().title);
        const std::optional<std::string> path = PdfFileDialog ? PdfFileDialog(proposed) : std::nullopt;
        // Cancel and an empty path both leave without writing anything.
        if (!path || path->empty())
            return;
        // The busy cursor covers only the write and is released when the scope ends, even on a
        // throw.
        BusyCursor busy(face_);
        WritePdf(*path, documents);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

void TCBFileCommands::ChangeAttachmentPaths()
{
    TCBChangePathForm& form = PathForm();
    // A missing RunPathForm counts as cancel, so nothing is replaced.
    if (!RunPathForm || !RunPathForm(form))
        return;
    int total = 0;
    std::string failure;
    {
        // The inner block releases the busy cursor before the refresh and any message box.
        BusyCursor busy(face_);
        try {
            total = ReplaceInFolders(frame_.Board().Folders().LocalCircularFolder(), form.OldPath, form.NewPath);
        } catch (const std::exception& e) {
            failure = e.what(); // folders already done stay changed
        }
    }
    // Runs after a failure too, because folders already changed stay changed and the shown list
    // must match them.
    frame_.RefreshFolder(frame_.CurrentFolder());
    if (!failure.empty()) {
        face_.Fail(failure);
        return;
    }
    face_.Info(pathtext::ChangedText(total));
}

void TCBFileCommands::SaveAttachment()
{
    // The attachment list is looked up by its object name on each call.
    SaveFileItemAs(frame_.findChild<QListWidget*>(QStringLiteral("FileListView")), face_, SaveDialog);
}

} // namespace rd
