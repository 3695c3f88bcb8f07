/*
 * Shows a board save conflict as a modal dialog. The constructor splits each conflicting part into
 * the saver's text and the server's text, renders each side through Parts into a read-only,
 * unwrapped editor in its own column, and adds one button per ConflictChoice. Every button stores
 * its choice in choice_ before closing the dialog, Cancel through reject and the rest through
 * accept, so the caller reads Choice() after exec(). Closing the window without pressing a button
 * leaves choice_ at its default, Cancel.
 */
#include "board/ui/BoardConflictForm.h"

#include "util/ui/QtText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rd {

namespace {
// Each part under its number, so that the two columns can be read side by side.
QString Parts(const std::vector<std::string>& texts)
{
    QString out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Numbering starts at 1, so the first part gets the heading "―― 1 か所目 ――".
        out += QStringLiteral("―― %1 か所目 ――\n").arg(i + 1);
        // Board texts end lines with CR LF and the editor wants "\n", so line ends are converted
        // before the text is shown.
        QString t = Q(texts[i]).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // An empty side means that side removed the lines; "（削除）" stops the part from looking
        // blank.
        out += t.isEmpty() ? QStringLiteral("（削除）\n") : t;
        // Each part ends with a newline even when its text had none, and the blank line added next
        // separates it from the following heading.
        if (!out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out;
}
} // namespace

TBoardConflictForm::TBoardConflictForm(const BoardConflict& conflict, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TBoardConflictForm"));
    setWindowTitle(QStringLiteral("掲示板の競合"));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(Q("掲示板[" + conflict.boardName +
                                 "]は、あなたが編集している間に、同じ行がサーバーで別の内容に変更されました（" +
                                 std::to_string(conflict.parts.size()) +
                                 " か所）。\nまだ何も保存していません。どちらの内容を保存するか選んでください。"),
                               this);
    message->setObjectName(QStringLiteral("MessageLabel"));
    message->setWordWrap(true);
    layout->addWidget(message);

    // Both vectors keep the order of conflict.parts, so part i has the same number in both
    // columns.
    std::vector<std::string> mine, server;
    for (const auto& p : conflict.parts) {
        mine.push_back(p.mine);
        server.push_back(p.server);
    }
    auto* columns = new QHBoxLayout;
    Column(Q("あなたの編集（" + conflict.saver + "）"), QStringLiteral("MineEdit"), mine, columns);
    Column(Q("サーバーの内容（" + conflict.serverSavedAt + " 保存）"), QStringLiteral("ServerEdit"), server, columns);
    layout->addLayout(columns, 1);

    auto* buttons = new QHBoxLayout;
    AddChoice(buttons, QStringLiteral("自分の内容で保存"), QStringLiteral("MineBtn"), ConflictChoice::Mine);
    AddChoice(buttons, QStringLiteral("サーバーの内容で保存"), QStringLiteral("ServerBtn"), ConflictChoice::Server);
    AddChoice(buttons, QStringLiteral("両方残して保存"), QStringLiteral("BothBtn"), ConflictChoice::Both);
    AddChoice(buttons, QStringLiteral("編集して直す"), QStringLiteral("EditBtn"), ConflictChoice::Edit);
    // The stretch pushes Cancel to the far right, apart from the four choices that go on.
    buttons->addStretch();
    AddChoice(buttons, QStringLiteral("キャンセル"), QStringLiteral("CancelBtn"), ConflictChoice::Cancel);
    layout->addLayout(buttons);
    resize(720, 420);
}

QPlainTextEdit* TBoardConflictForm::Column(const QString& title, const QString& objectName,
                                           const std::vector<std::string>& texts, QBoxLayout* into)
{
    auto* box = new QGroupBox(title, this);
    auto* inner = new QVBoxLayout(box);
    auto* edit = new QPlainTextEdit(box);
    edit->setObjectName(objectName);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPlainText(Parts(texts));
    inner->addWidget(edit);
    into->addWidget(box, 1);
    return edit;
}

void TBoardConflictForm::AddChoice(QBoxLayout* row, const QString& caption, const QString& objectName,
                                   ConflictChoice choice)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    // With autoDefault off, a button does not become the default when it takes focus.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, choice] {
        choice_ = choice;
        if (choice == ConflictChoice::Cancel)
            reject();
        else
            accept();
    });
    row->addWidget(button);
}

} // namespace rd
