/*
 * Lays out the bulletin board frame and serves as the BoardView of the TBulletinBoard that the
 * constructor creates, which holds the rules. Each tab sheet holds one QPlainTextEdit, found again
 * by its object name "MemoEdit". Text passes between editor and board through EditorText and
 * BoardText, which swap "\n" and CR LF. TBoardTabBar draws its captions itself and asks the board
 * through its bold callback which tabs to draw bold. Tab switches and edits are forwarded to the
 * board, and AttachTo hooks the main window's board commands to it.
 */
#include "board/ui/WBFrame.h"

#include "board/DisplayList.h"
#include "board/ui/BoardConflictForm.h"
#include "board/ui/WBSettingForm.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "store/ui/FontSettingUi.h"
#include "util/ui/QtText.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace rd {

namespace {
// Editors hold "\n"; board texts CR LF.
QString EditorText(const std::string& text)
{
    // Only CR LF pairs become "\n"; a lone CR is left as it is.
    return Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string BoardText(const QString& text)
{
    QString t = text;
    // Every "\n" from the editor becomes CR LF, undoing EditorText.
    return t.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString();
}

QFont CaptionFont(const QWidget* w)
{
    QFont f = w->font();
    f.setFamily(QStringLiteral("ＭＳ Ｐゴシック"));
    // A fixed 12-pixel size, independent of the user's editor font setting.
    f.setPixelSize(12);
    return f;
}
} // namespace

// ---- tab bar ----

QSize TBoardTabBar::tabSizeHint(int index) const
{
    // Width is measured in the bold font even for plain tabs, so a tab keeps its width when its
    // caption turns bold; the extra 16 pixels cover the 5-pixel inset paintEvent uses.
    QFont boldFont = CaptionFont(this);
    boldFont.setBold(true);
    const QSize base = QTabBar::tabSizeHint(index);
    const int width = QFontMetrics(boldFont).horizontalAdvance(tabText(index)) + 16;
    // Never smaller than the style's own hint in either direction.
    return {std::max(base.width(), width), std::max(base.height(), QFontMetrics(boldFont).height() + 8)};
}

void TBoardTabBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        const QString caption = opt.text;
        // The text is cleared so the style draws only the tab shape; the caption is then drawn
        // below in the caption font.
        opt.text.clear();
        painter.drawControl(QStyle::CE_TabBarTabShape, opt);
        QFont f = CaptionFont(this);
        // bold may still be empty, for example before the frame assigns it; all captions are then
        // plain.
        f.setBold(bold && bold(i));
        painter.setFont(f);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(opt.rect.adjusted(5, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, caption);
    }
}

// ---- frame ----

// The page control with the frame's own tab bar.
class TPageGroup : public QTabWidget {
public:
    // setTabBar is protected in QTabWidget, so this subclass installs the frame's tab bar at
    // construction, before any tab exists.
    TPageGroup(QTabBar* bar, QWidget* parent) : QTabWidget(parent) { setTabBar(bar); }
};

TWBFrame::TWBFrame(TGBDM& session, Interaction& face, QWidget* parent) : QWidget(parent), session_(session), face_(face)
{
    setObjectName(QStringLiteral("TWBFrame"));
    tabBar_ = new TBoardTabBar;
    tabBar_->setObjectName(QStringLiteral("PageGroupTabs"));
    PageGroup_ = new TPageGroup(tabBar_, this);
    PageGroup_->setObjectName(QStringLiteral("PageGroup"));
    PageGroup_->setFont(CaptionFont(this));
    emptyHint_ = new QLabel(this);
    emptyHint_->setObjectName(QStringLiteral("EmptyHintLabel"));
    emptyHint_->setWordWrap(true);
    emptyHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    emptyHint_->setMargin(16);
    emptyHint_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(emptyHint_);
    layout->addWidget(PageGroup_);

    // The board is created after every widget exists and is handed the frame through its private
    // BoardView base.
    board_ = std::make_unique<TBulletinBoard>(session.Folders(), session.DisplayBoards(), session.UserName(), face,
                                              static_cast<BoardView&>(*this));
    board_->SetSettingsDialog([this] {
        TWBSettingForm dlg(session_, face_, window());
        // True only when the dialog closes through OK.
        return dlg.exec() == QDialog::Accepted;
    });
    board_->SetConflictDialog([this](const BoardConflict& conflict) {
        TBoardConflictForm dlg(conflict, window());
        dlg.exec();
        // Cancel when the dialog was closed without pressing a choice.
        return dlg.Choice();
    });
    board_->SetAdministrator(session.HasAdminRights());
    // Assigned after board_ exists, because the callback reads it at paint time.
    tabBar_->bold = [this](int i) { return board_->TabBold(i); };
    // QTabWidget tells only after the change: the tab left is remembered to clear its mark.
    connect(PageGroup_, &QTabWidget::currentChanged, this, [this](int index) {
        // lastTab_ is -1 after ClearTabs, so the first switch after a rebuild reports no tab being
        // left, and reselecting the same index reports none either.
        if (lastTab_ >= 0 && lastTab_ != index)
            board_->PageGroupChanging(lastTab_);
        lastTab_ = index;
        board_->PageGroupChange();
        tabBar_->update();
    });
}

TWBFrame::~TWBFrame() = default;

QPlainTextEdit* TWBFrame::Editor(int tab) const
{
    QWidget* sheet = PageGroup_->widget(tab);
    // QTabWidget::widget gives null for an index out of range, so the BoardView methods below do
    // nothing for a missing tab.
    return sheet ? sheet->findChild<QPlainTextEdit*>(QStringLiteral("MemoEdit")) : nullptr;
}

void TWBFrame::SaveDisplayList()
{
    rd::SaveDisplayList(session_.Folders(), session_.DisplayBoards());
}

void TWBFrame::SetTabsVisible(bool visible)
{
    PageGroup_->setVisible(visible);
}

bool TWBFrame::TabsVisible() const
{
    // isHidden reflects only the flag set by SetTabsVisible, not whether the frame itself is on
    // screen.
    return !PageGroup_->isHidden();
}

void TWBFrame::ClearTabs()
{
    // Blocking signals keeps currentChanged from reaching the board while its tabs are being torn
    // down.
    QSignalBlocker block(PageGroup_);
    while (PageGroup_->count() > 0) {
        QWidget* w = PageGroup_->widget(0);
        PageGroup_->removeTab(0);
        // removeTab does not delete the page, so the sheet and its editor are freed here.
        delete w;
    }
    lastTab_ = -1;
}

void TWBFrame::AddTab(const std::string& caption)
{
    const int index = PageGroup_->count();
    auto* sheet = new QWidget;
    // Names follow position at the time of adding: the third tab added is "TS2".
    sheet->setObjectName(QStringLiteral("TS%1").arg(index));
    auto* editor = new QPlainTextEdit(sheet);
    editor->setObjectName(QStringLiteral("MemoEdit"));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setTabChangesFocus(false);
    editor->setFont(WithFontSetting(editor->font(), session_.Folders().User.WBDisp));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    // setPlainText and insertPlainText emit textChanged too, so text the board sets itself also
    // reaches MemoEditChange.
    connect(editor, &QPlainTextEdit::textChanged, this, [this] {
        board_->MemoEditChange();
        tabBar_->update();
    });
    // Adding the first tab would emit currentChanged; with signals blocked, lastTab_ is set by
    // hand instead and the board gets no PageGroupChange for it.
    QSignalBlocker block(PageGroup_);
    PageGroup_->addTab(sheet, Q(caption));
    if (index == 0) {
        PageGroup_->setCurrentIndex(0);
        lastTab_ = 0;
    }
}

int TWBFrame::CurrentTab() const
{
    return PageGroup_->currentIndex();
}

void TWBFrame::SetCaption(int tab, const std::string& caption)
{
    PageGroup_->setTabText(tab, Q(caption));
    tabBar_->update();
}

std::string TWBFrame::Caption(int tab) const
{
    return PageGroup_->tabText(tab).toStdString();
}

std::string TWBFrame::Text(int tab) const
{
    QPlainTextEdit* e = Editor(tab);
    return e ? BoardText(e->toPlainText()) : std::string();
}

void TWBFrame::SetText(int tab, const std::string& text)
{
    if (QPlainTextEdit* e = Editor(tab))
        e->setPlainText(EditorText(text));
}

void TWBFrame::SetReadOnly(int tab, bool readOnly)
{
    if (QPlainTextEdit* e = Editor(tab))
        e->setReadOnly(readOnly);
}

bool TWBFrame::ReadOnly(int tab) const
{
    QPlainTextEdit* e = Editor(tab);
    // A missing tab counts as read-only.
    return !e || e->isReadOnly();
}

void TWBFrame::ScrollDown(int tab, int lines)
{
    if (QPlainTextEdit* e = Editor(tab)) {
        QScrollBar* bar = e->verticalScrollBar();
        // Clamped to the bar's range: 500 lines on a bar whose maximum is 120 gives 120.
        bar->setValue(std::min(lines, bar->maximum()));
        e->moveCursor(QTextCursor::End);
    }
}

void TWBFrame::ReplaceSelection(int tab, const std::string& text)
{
    // Replaces the selection, or inserts at the cursor, after converting CR LF.
    if (QPlainTextEdit* e = Editor(tab))
        e->insertPlainText(EditorText(text));
}

void TWBFrame::Repaint()
{
    tabBar_->update();
    PageGroup_->update();
}

void TWBFrame::ShowEmptyHint(const std::string& text)
{
    emptyHint_->setText(EditorText(text));
    // An empty text hides the hint.
    emptyHint_->setVisible(!text.empty());
}

void TWBFrame::BoardSettingsCommand()
{
    // Board settings are refused while any board has unsaved edits.
    if (board_->IsEditing()) {
        face_.Info("保存されていない掲示板があります。\r\n掲示板設定は全ての掲示板を保存してから行ってください。");
        return;
    }
    board_->ShowBoardSettings();
}

void TWBFrame::AttachTo(CommandHost& main)
{
    main_ = &main;
    main.SetBoardPanel(this); // reparents the frame and runs InitFrame
    main.ConnectCommand(MainCommand::InsertDate, [this] { board_->InsertDate(); });
    // Each command runs on board_, so the frame must outlive the main window's connections.
    main.ConnectCommand(MainCommand::SaveCurrentBoard, [this] { board_->SaveCurrentBoard(); });
    main.ConnectCommand(MainCommand::SaveAllBoards, [this] { board_->SaveAllBoards(true); });
    main.ConnectCommand(MainCommand::UpdateCurrentBoard, [this] { board_->UpdateCurrentBoard(); });
    main.ConnectCommand(MainCommand::UpdateAllBoards, [this] { board_->UpdateAllBoards(); });
    main.ConnectCommand(MainCommand::BoardSettings, [this] { BoardSettingsCommand(); });
}

} // namespace rd
