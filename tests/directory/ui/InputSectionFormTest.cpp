// The organization chart editor window: the chart shown from the user table, the messages of
// every refused action, in-place renaming, the user dialog's duplicate check, and OK writing the
// chart (or keeping the editor open when the file is held elsewhere). With
// RELAYDESK_SCREENSHOTS=<folder> it saves a picture of the window there.
#include "directory/ui/InputSectionForm.h"

#include "directory/ui/InputUserForm.h"
#include "shell/SessionScript.h"
#include "support/ChartRecords.h"
#include "store/FileDataSet.h"
#include "support/WidgetLookup.h"
#include "util/Password.h"
#include "util/ui/RdNumEdit.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace rd;

namespace {

// Reads cb_user.gbd from the server folder and returns one "path|UserID" string per row, in table
// order.
std::vector<std::string> Paths(const std::string& server)
{
    TMemTable t;
    LoadUserTable(server + "cb_user.gbd", t);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName(rd::field::kSectionPath).AsString() + "|" +
                      t.FieldByName(rd::field::kUserID).AsString());
    return out;
}

} // namespace

// Every test builds a fresh fixture, session and form through Open. Cleanup drops them in reverse
// order, because the form refers to the session and the session refers to the fixture.
class InputSectionFormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TInputSectionForm> form;

    void Open()
    {
        fx = std::make_unique<test::SessionFixture>();
        // The Administrator record has an empty path. The chart must leave it out, and OK must
        // keep it in the table.
        test::AddChartRecord(fx->server, "", "Administrator", "Administrator", true);
        test::AddChartRecord(fx->server, "株式会社サンプル/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/山田太郎/", "yamada", "山田太郎");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/庶務課/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/庶務課/佐藤花子/", "sato", "佐藤花子", true);
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/");
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/鈴木一郎/", "suzuki", "鈴木一郎");
        session = std::make_unique<TGBDM>(fx->folders, fx->face, fx->prompts, &fx->credentials);
        form = std::make_unique<TInputSectionForm>(*session, fx->face);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    template <class T>
    T* Control(const char* name)
    {
        return test::Control<T>(form.get(), name);
    }

    TOrgTreeView* Tree() { return Control<TOrgTreeView>("TreeView"); }
    QString UserCount() { return Control<TRdNumEdit>("UserNumEdit")->Text(); }
    bool MenuEnabled(const char* name) { return Control<QAction>(name)->isEnabled(); }

    // Returns the first node in display order with this text, or nullptr when none has it. Tests
    // use this to check that a node has gone.
    TOrgNode* Node(const std::string& text)
    {
        for (TOrgNode* n : form->Editor().Tree().DisplayOrder())
            if (n->Text == text)
                return n;
        return nullptr;
    }

    void Select(const std::string& text)
    {
        form->SelectNode(Node(text));
        // Confirms that the selection took, so a later key press acts on the intended node.
        QCOMPARE(form->SelectedNode(), Node(text));
    }

    void Key(int key)
    {
        // Processing events after the key lets the action it starts finish before the next check.
        QTest::keyClick(Tree(), Qt::Key(key));
        QCoreApplication::processEvents();
    }

private slots:
    void cleanup()
    {
        form.reset();
        session.reset();
        fx.reset();
    }

    void showsTheChartWithoutTheAdministrator()
    {
        Open();
        QCOMPARE(form->windowTitle(), QStringLiteral("組織図作成"));
        QCOMPARE(Tree()->topLevelItemCount(), 1);
        QTreeWidgetItem* root = Tree()->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("株式会社サンプル"));
        // The root has two children, 総務部 and 営業部. The child(0)->child(1)->child(0) path runs 総務部,
        // then 庶務課 (after 山田太郎), then 佐藤花子.
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(root->child(0)->child(1)->child(0)->text(0), QStringLiteral("佐藤花子"));
        // Three users: the Administrator is not counted.
        QCOMPARE(UserCount(), QStringLiteral("3"));
        QVERIFY(form->StatusText().isEmpty());

        Select("山田太郎");
        // QTRY waits for the status line to follow the selection. A section shows the label with
        // no ID after it.
        QTRY_COMPARE(form->StatusText(), QStringLiteral("ユーザーＩＤ：yamada"));
        Select("総務部");
        QTRY_COMPARE(form->StatusText(), QStringLiteral("ユーザーＩＤ："));

        if (const char* dir = std::getenv("RELAYDESK_SCREENSHOTS")) {
            Select("佐藤花子");
            QTRY_COMPARE(form->StatusText(), QStringLiteral("ユーザーＩＤ：sato"));
            form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/org-chart-editor.png"));
            form->PreparePopup(Node("総務部"));
        }
        QVERIFY(fx->face.shown.empty());
    }

    void popupMenuFollowsTheNodeKind()
    {
        Open();
        form->PreparePopup(Node("山田太郎"));
        QVERIFY(MenuEnabled("EditNameMenu"));
        QVERIFY(!MenuEnabled("AddSectionMenu"));
        QVERIFY(!MenuEnabled("AddUserMenu"));
        QVERIFY(MenuEnabled("AdminMenu"));
        QVERIFY(!MenuEnabled("MakeCompanyMenu"));
        form->PreparePopup(nullptr);
        QVERIFY(!MenuEnabled("EditNameMenu"));
        QVERIFY(!MenuEnabled("MakeCompanyMenu")); // the chart has its company
        QStringList texts;
        for (QAction* a : Control<QMenu>("PopupMenu")->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts.join(QLatin1Char('|')),
                 QStringLiteral("名称変更(F2)|-|会社作成|-|部署追加(F3)|部署挿入(F4)|部署削除(Del)|-|"
                                "ユーザー作成(F5)|ユーザー削除(Del)|パスワード変更|管理者権限設定/解除"));
    }

    // Three renames are refused: an empty name, a name containing "/", and a sibling's name. The
    // displayed name stays 総務部.
    void refusedActionsShowTheirMessages()
    {
        Open();
        TOrgNode* general = Node("総務部");
        form->TreeViewEdited(general, QString());
        form->TreeViewEdited(general, QStringLiteral("総務/経理"));
        form->TreeViewEdited(general, QStringLiteral("営業部"));
        QCOMPARE(Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("総務部"));

        Select("株式会社サンプル");
        // F4 on the company would insert a section beside it and is refused.
        Key(Qt::Key_F4); // a second top-level node
        Select("営業部");
        // AskUser returns an existing name, so F5 under 営業部 is refused as a duplicate sibling.
        form->AskUser = [](bool) { return UserInput{"kato", "鈴木一郎", ""}; };
        Key(Qt::Key_F5); // a sibling of the same name
        // Messages arrive in action order, and no user was added, so the count stays at 3.
        QCOMPARE(fx->face.Texts(),
                 (std::vector<std::string>{"名称を入力してください。", "名称に「/」は使用できません。",
                                           orgtext::NameTaken("営業部"), "会社と同じ階層には部署を追加できません。",
                                           orgtext::NameTaken("鈴木一郎")}));
        QCOMPARE(UserCount(), QStringLiteral("3"));

        fx->face.shown.clear();
        // Dropping a user onto a user is refused without a message. Dropping a section beside the
        // company gives one message. Afterwards 山田太郎 is still under 総務部.
        form->TreeViewDragDrop(Node("山田太郎"), Node("鈴木一郎"), TOrgChartEditor::DropPart::OnItem);
        form->TreeViewDragDrop(Node("営業部"), Node("株式会社サンプル"), TOrgChartEditor::DropPart::NoPart);
        QCOMPARE(fx->face.Texts(), std::vector<std::string>{"会社と同じ階層には部署を追加できません。"});
        QCOMPARE(Node("山田太郎")->Parent(), Node("総務部"));
    }

    void keysAddRenameAndDelete()
    {
        Open();
        Select("山田太郎");
        int before = Tree()->topLevelItem(0)->child(0)->childCount();
        // F5 on a user changes nothing: the parent's child count stays as before.
        Key(Qt::Key_F5); // on a user: nothing
        QCOMPARE(Tree()->topLevelItem(0)->child(0)->childCount(), before);

        Select("営業部");
        Key(Qt::Key_F3); // a new section, being renamed in place
        // F3 adds a section named 部署 and opens the in-place editor, which takes focus.
        QWidget* editor = QApplication::focusWidget();
        auto* line = qobject_cast<QLineEdit*>(editor);
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("部署"));
        line->selectAll();
        line->insert(QStringLiteral("第一営業課"));
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY(Node("第一営業課"));
        QCOMPARE(Node("第一営業課")->Parent(), Node("営業部"));
        QCOMPARE(form->SelectedNode(), Node("第一営業課"));

        Select("総務部");
        // The first Delete is answered No, so nothing goes and the count stays at 3. The second is
        // not answered No, and 総務部 goes with 山田太郎 and 佐藤花子, leaving 1 user.
        fx->face.QueueAnswer(Answer::No);
        Key(Qt::Key_Delete);
        QCOMPARE(UserCount(), QStringLiteral("3"));
        Select("総務部");
        Key(Qt::Key_Delete);
        QCOMPARE(fx->face.Texts(), (std::vector<std::string>(2, orgtext::kDeleteSection)));
        QCOMPARE(UserCount(), QStringLiteral("1"));
        QVERIFY(!Node("佐藤花子"));
    }

    void userDialogRefusesAnIDInUseInAnyCase()
    {
        Open();
        Select("営業部");
        bool answered = false;
        // The timer acts on the modal user dialog that AddUserMenuClick opens. "SATO" matches sato
        // regardless of case and "administrator" matches Administrator, so both are refused and
        // the dialog stays open. "sato2" with matching passwords is then accepted.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TInputUserForm*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->IDEdit()->setText(QStringLiteral("SATO"));
            dialog->NameEdit()->setText(QStringLiteral("佐藤次郎"));
            dialog->OkButton()->click();
            QVERIFY(dialog->isVisible());
            dialog->IDEdit()->setText(QStringLiteral("administrator"));
            dialog->OkButton()->click();
            dialog->IDEdit()->setText(QStringLiteral("sato2"));
            dialog->PasswordEdit()->setText(QStringLiteral("secret"));
            dialog->CheckPasswordEdit()->setText(QStringLiteral("secret"));
            dialog->OkButton()->click();
            answered = true;
        });
        form->AddUserMenuClick();
        QVERIFY(answered);
        QCOMPARE(fx->face.Texts(), (std::vector<std::string>(2, "すでに同じユーザーＩＤが存在します。")));
        TOrgNode* added = Node("佐藤次郎");
        QVERIFY(added);
        QCOMPARE(added->Data->UserID, std::string("sato2"));
        // The stored password must check against "secret" through VerifyPassword, not by comparing
        // text.
        QVERIFY(VerifyPassword(added->Data->Password, "secret"));
        QCOMPARE(UserCount(), QStringLiteral("4"));
    }

    void okWritesTheChartAndKeepsTheAdministrator()
    {
        Open();
        Select("総務部");
        form->AskUser = [](bool) { return UserInput{"kato", "加藤", "pw"}; };
        form->AddUserMenuClick();
        Select("加藤");
        form->AdminMenuClick();
        Control<QPushButton>("OkBtn")->click();
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QVERIFY(fx->face.shown.empty());
        auto paths = Paths(fx->server);
        // Eight seeded rows plus kato make nine. In tree order the rows run Administrator,
        // company, 総務部, 山田太郎, 庶務課, 佐藤花子, then kato as the last child of 総務部 at index 6.
        QCOMPARE(paths.size(), size_t(9));
        QCOMPARE(paths.front(), std::string("|Administrator"));
        QCOMPARE(paths[6], std::string("株式会社サンプル/総務部/加藤/|kato"));
    }

    void okWithTheFileHeldElsewhereKeepsTheEditorOpen()
    {
        Open();
        // A one-second hold retry makes the save give up quickly while another holder keeps the
        // file.
        SetHoldRetrySeconds(1);
        Select("総務部");
        form->AskUser = [](bool) { return UserInput{"kato", "加藤", "pw"}; };
        form->AddUserMenuClick();
        {
            // HeldTable holds cb_user.gbd only for this scope, which covers the OK click.
            HeldTable other(fx->server + "cb_user.gbd");
            Control<QPushButton>("OkBtn")->click();
        }
        // Restores the 30-second retry so that later tests wait as usual.
        SetHoldRetrySeconds(30);
        QCOMPARE(fx->face.Texts(),
                 std::vector<std::string>{"接続タイムアウトになりました。[" + fx->server + "cb_user.gbd]"});
        QVERIFY(form->isVisible());
        QVERIFY(Node("加藤"));
        // The table still has the eight seeded rows. The refused save wrote nothing, while the new
        // node stays in the open editor.
        QCOMPARE(Paths(fx->server).size(), size_t(8));
    }
};

QTEST_MAIN(InputSectionFormTest)
#include "InputSectionFormTest.moc"
#include "store/Fields.h"
