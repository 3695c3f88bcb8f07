// Dropping files from the desktop onto a window: paths in order, the point, once per drop.
#include "util/ui/FileDropTarget.h"

#include "util/Error.h"
#include "util/Interaction.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace rd;

namespace {

// One recorded OnFileDrop call: the paths handed over and the drop point.
struct Drop {
    QStringList files;
    QPoint point;
};

// What the window system sends for one drag that ends in a drop on `widget` at `at`.
// Returns whether the drop was taken.
bool DragAndDrop(QWidget* widget, const QPoint& at, const QList<QUrl>& urls,
                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction, Qt::DropAction* chosen = nullptr)
{
    // The mime data stays alive for the whole enter, move and drop sequence, because each event
    // only refers to it.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    // A refused drag enter ends the sequence here, as no move or drop would follow it.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    // Read after sending, dropAction tells which action the target picked.
    if (chosen)
        *chosen = drop.dropAction();
    return drop.isAccepted();
}

} // namespace

class FileDropTargetTest : public QObject {
    Q_OBJECT

    struct Composer {
        QWidget window;
        QLineEdit* subject;
        QTreeWidget* files;
        TDropDst* drop;
        QList<Drop> drops;
        // Builds a window with a line edit and a tree, hooks TDropDst with the given target, and
        // records each delivered drop in drops; Loaded is called only after the target and control
        // are set and the window is shown.
        Composer(THookTarget target)
        {
            auto* layout = new QVBoxLayout(&window);
            subject = new QLineEdit(&window);
            files = new QTreeWidget(&window);
            layout->addWidget(subject);
            layout->addWidget(files);
            window.resize(300, 200);
            drop = new TDropDst(&window);
            drop->SetTarget(target);
            drop->SetControl(files);
            // The handler checks that the sender is this TDropDst before it records the call.
            drop->OnFileDrop = [this](TDropDst* sender, const QStringList& paths, int x, int y) {
                QCOMPARE(sender, drop);
                drops.append({paths, QPoint(x, y)});
            };
            window.show();
            drop->Loaded();
        }
    };

    // The local files are mixed with one web address; expected keeps only the local paths, in
    // their original order.
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/srv/共有/b 資料.txt")),
                              QUrl(QStringLiteral("https://example.invalid/page")),
                              QUrl::fromLocalFile(QStringLiteral("/srv/共有/a.pdf")),
                              QUrl::fromLocalFile(QStringLiteral("/srv/共有/フォルダ"))};
    const QStringList expected = {QStringLiteral("/srv/共有/b 資料.txt"), QStringLiteral("/srv/共有/a.pdf"),
                                  QStringLiteral("/srv/共有/フォルダ")};

private slots:
    void dropAnywhereOnFormDeliversPathsInOrderOnce()
    {
        Composer c(htForm);
        QCOMPARE(c.drop->HookedWindow(), &c.window);
        QVERIFY(c.window.acceptDrops());
        Qt::DropAction action = Qt::IgnoreAction;
        QVERIFY(DragAndDrop(&c.window, QPoint(12, 34), urls, Qt::CopyAction | Qt::MoveAction, &action));
        QCOMPARE(c.drops.size(), 1);
        QCOMPARE(c.drops[0].files, expected);
        QCOMPARE(c.drops[0].point, QPoint(12, 34));
        // Copy is picked even though move was offered too.
        QCOMPARE(action, Qt::CopyAction); // never a move of the source files

        // on a child that takes drops itself: still the form's, the point in the form's terms
        QVERIFY(DragAndDrop(c.subject, QPoint(3, 4), urls));
        QCOMPARE(c.drops.size(), 2);
        QCOMPARE(c.drops[1].point, c.subject->mapTo(&c.window, QPoint(3, 4)));
        QCOMPARE(c.subject->text(), QString());

        // a drag without local files is not ours
        QVERIFY(!DragAndDrop(&c.window, QPoint(1, 1), {QUrl(QStringLiteral("https://example.invalid/"))}));
        QCOMPARE(c.drops.size(), 2);
    }

    void controlTargetCountsOnlyTheControl()
    {
        Composer c(htControl);
        // With htControl the tree itself is hooked: a drop on its viewport counts, mapped to the
        // tree's coordinates, while a drop on the window is refused.
        QCOMPARE(c.drop->HookedWindow(), c.files);
        QVERIFY(DragAndDrop(c.files->viewport(), QPoint(5, 6), urls));
        QCOMPARE(c.drops.size(), 1);
        QCOMPARE(c.drops[0].point, c.files->viewport()->mapTo(c.files, QPoint(5, 6)));
        QVERIFY(!DragAndDrop(&c.window, QPoint(5, 6), urls));
        QCOMPARE(c.drops.size(), 1);
    }

    void acceptDropFalseRefuses()
    {
        Composer c(htForm);
        // SetAcceptDrop switches acceptDrops on the hooked window both ways.
        c.drop->SetAcceptDrop(false);
        QVERIFY(!c.window.acceptDrops());
        QVERIFY(!DragAndDrop(&c.window, QPoint(10, 10), urls));
        QVERIFY(c.drops.isEmpty());
        c.drop->SetAcceptDrop(true);
        QVERIFY(c.window.acceptDrops());
        QVERIFY(DragAndDrop(&c.window, QPoint(10, 10), urls));
        QCOMPARE(c.drops.size(), 1);
    }

    void handlerErrorIsShownAndDropReleased()
    {
        Composer c(htForm);
        ScriptedInteraction face;
        c.drop->SetErrorFace(&face);
        c.drop->OnFileDrop = [](TDropDst*, const QStringList&, int, int) {
            throw Error("添付ファイルを追加できません。");
        };
        // The exception from the handler does not escape: the drop is still reported as taken and
        // the message is shown through the error face as an error.
        QVERIFY(DragAndDrop(&c.window, QPoint(10, 10), urls));
        QVERIFY(face.Saw("添付ファイルを追加できません。"));
        QCOMPARE(face.shown.front().kind, MessageKind::Error);
    }

    void noFormToHookIsAnError()
    {
        // Without a parent there is no form, so htForm throws an Error; htControl without a
        // control hooks nothing and does not throw.
        TDropDst orphan;
        try {
            orphan.SetTarget(htForm);
            QFAIL("expected an error");
        } catch (const Error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("フック先を特定できません。"));
        }
        // htControl without a control simply hooks nothing
        TDropDst idle;
        idle.SetTarget(htControl);
        QVERIFY(!idle.HookedWindow());
    }

    void unhookRestoresAndFollowsControl()
    {
        Composer c(htForm);
        // Deleting the control clears Control(), but the form stays hooked.
        delete c.files;
        QVERIFY(!c.drop->Control());
        QCOMPARE(c.drop->HookedWindow(), &c.window); // the form is still there
        c.drop->SetControl(nullptr);
        // Switching to htControl with no control unhooks the form and gives back its earlier
        // acceptDrops value of false.
        c.drop->SetTarget(htControl);
        QVERIFY(!c.drop->HookedWindow());
        QVERIFY(!c.window.acceptDrops()); // as it was before hooking
        QVERIFY(!DragAndDrop(&c.window, QPoint(1, 1), urls));

        // a control moved to another window takes the hook along
        QWidget other;
        auto* list = new QTreeWidget(&c.window);
        c.drop->SetTarget(htForm);
        c.drop->SetControl(list);
        QCOMPARE(c.drop->HookedWindow(), &c.window);
        list->setParent(&other);
        // QTRY_COMPARE keeps processing events until the hook has followed the control to its new
        // window, and the old window stops taking drops.
        QTRY_COMPARE(c.drop->HookedWindow(), &other);
        QVERIFY(other.acceptDrops());
        QVERIFY(!c.window.acceptDrops());
    }
};

QTEST_MAIN(FileDropTargetTest)
#include "FileDropTargetTest.moc"
