// The login dialog's checks and messages, and the shared rich-text popup menu.
#include "shell/SessionScript.h"

#include "store/UserTable.h"
#include "store/ui/LoginForm.h"
#include "store/ui/RichEditPopupMenu.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <memory>

using namespace rd;

// Each slot gets a fresh fixture and session, since Qt Test runs init before every test slot and
// cleanup after it.
class LoginFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SessionFixture> f;
    // Built from the fixture's members, so cleanup resets it before the fixture.
    std::unique_ptr<TGBDM> session;

private slots:
    void init()
    {
        f = std::make_unique<test::SessionFixture>();
        // Gives the Administrator a known password in the server user table before the session
        // exists, so the OK test below has a right answer.
        TUserTable(f->server + "cb_user.gbd").SetPassword("Administrator", "kolve");
        // The startup configuration is read before the session is built from these folders.
        f->folders.ReadStartupConfig();
        session = std::make_unique<TGBDM>(f->folders, f->face, f->prompts, &f->credentials);
    }
    void cleanup()
    {
        session.reset();
        f.reset();
    }

    // The fixed set-up: title, 20-character limits, a masked password, no input method on the ID
    // field, OK as the default button and the Japanese Cancel caption.
    void fieldsAreLikeTheLoginOfTheSystem()
    {
        TLoginForm form(*session);
        QCOMPARE(form.windowTitle(), QStringLiteral("ログイン"));
        QCOMPARE(form.UserIDEdit()->maxLength(), 20);
        QCOMPARE(form.PasswordEdit()->maxLength(), 20);
        QCOMPARE(form.PasswordEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!form.UserIDEdit()->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(form.OkButton()->isDefault());
        QCOMPARE(form.OkButton()->text(), QStringLiteral("OK"));
        QVERIFY(form.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->text() == QStringLiteral("キャンセル"));
    }

    void aPrefilledIDPutsTheFocusIntoThePassword()
    {
        TLoginForm form(*session);
        // Prepare with an ID puts the focus in the password field, and with an empty string back
        // in the ID field.
        form.Prepare(QStringLiteral("Administrator"));
        form.show();
        // Focus settles only on an exposed, active window, and QTRY polls while events are
        // delivered.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QTRY_COMPARE(form.focusWidget(), form.PasswordEdit());
        form.hide();
        form.Prepare(QString());
        form.show();
        QTRY_COMPARE(form.focusWidget(), form.UserIDEdit());
        const QByteArray dir = qgetenv("RELAYDESK_SCREENSHOTS");
        // A screenshot is saved only when RELAYDESK_SCREENSHOTS is set and not empty.
        if (!dir.isEmpty())
            form.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/login-dialog.png"));
    }

    void okChecksAndKeepsTheDialogOpenUntilRight()
    {
        TLoginForm form(*session);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();

        // An ID of only spaces counts as no ID: the message asks for the ID, the dialog stays open
        // and the focus returns to the ID field.
        QTest::keyClicks(form.UserIDEdit(), QStringLiteral("  "));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        QCOMPARE(f->face.Texts(), std::vector<std::string>{"ログインＩＤを入力してください。"});
        QVERIFY(form.isVisible());
        QTRY_VERIFY(form.UserIDEdit()->hasFocus());

        // The same ID later succeeds, so this failure comes from the upper-case password.
        form.UserIDEdit()->setText(QStringLiteral("ADMINISTRATOR "));
        form.PasswordEdit()->setText(QStringLiteral("KOLVE"));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        QCOMPARE(f->face.Texts().back(), std::string("ログインに失敗しました。"));
        QVERIFY(form.isVisible());

        // " kolve " succeeds: spaces around the password are dropped but its case matters. The ID
        // matches regardless of case, and VerifiedID keeps it trimmed as typed.
        form.PasswordEdit()->setText(QStringLiteral(" kolve "));
        // Return presses the default OK button.
        QTest::keyClick(form.PasswordEdit(), Qt::Key_Return);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(form.VerifiedID(), QStringLiteral("ADMINISTRATOR"));
        // Exactly two messages were shown, the missing ID and the failure; success shows none.
        QCOMPARE(f->face.shown.size(), size_t(2));
    }

    void richEditMenuFollowsTheEditor()
    {
        QTextEdit editor;
        // One shared menu; PrepareFor must run before each use because it sets the items from the
        // editor's current state.
        TRichEditPopupMenu& menu = RichEditPopupMenu();
        QStringList items;
        for (QAction* a : menu.actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items,
                 (QStringList{QStringLiteral("元に戻す(&U)"), QStringLiteral("-"), QStringLiteral("切り取り(&X)"),
                              QStringLiteral("コピー(&C)"), QStringLiteral("貼り付け(&P)"), QStringLiteral("削除(&D)"),
                              QStringLiteral("-"), QStringLiteral("すべて選択(&A)")}));

        menu.PrepareFor(&editor);
        // An empty editor has nothing to undo, select or copy.
        QVERIFY(!menu.UndoItem()->isEnabled());
        QVERIFY(!menu.SelectAllItem()->isEnabled());
        QVERIFY(!menu.CopyItem()->isEnabled());

        editor.setPlainText(QStringLiteral("回覧します"));
        editor.selectAll();
        menu.PrepareFor(&editor);
        QVERIFY(menu.CutItem()->isEnabled() && menu.CopyItem()->isEnabled() && menu.DeleteItem()->isEnabled());
        QVERIFY(menu.SelectAllItem()->isEnabled());
        // Delete removes the selected text, and after the next PrepareFor that deletion can be
        // undone.
        menu.DeleteItem()->trigger();
        QVERIFY(editor.toPlainText().isEmpty());
        menu.PrepareFor(&editor);
        QVERIFY(menu.UndoItem()->isEnabled());

        editor.setPlainText(QStringLiteral("読むだけ"));
        editor.setReadOnly(true);
        menu.PrepareFor(&editor);
        // A read-only editor hides the editing items instead of disabling them, while Copy stays
        // visible and Select All still works.
        QVERIFY(!menu.UndoItem()->isVisible() && !menu.CutItem()->isVisible());
        QVERIFY(!menu.PasteItem()->isVisible() && !menu.DeleteItem()->isVisible());
        QVERIFY(menu.CopyItem()->isVisible() && menu.SelectAllItem()->isEnabled());
        menu.SelectAllItem()->trigger();
        QVERIFY(editor.textCursor().hasSelection());
    }
};

QTEST_MAIN(LoginFormTest)
#include "LoginFormTest.moc"
