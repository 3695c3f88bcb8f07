// The user dialog (also the new password dialog) and the window operations.
#include "directory/ui/InputUserForm.h"
#include "util/Interaction.h"
#include "util/ui/WindowOps.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace rd;

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void passwordOnlyShowsThePasswordsAndKeepsTheDialogOpenOnAMismatch()
    {
        ScriptedInteraction face;
        TInputUserForm form(face);
        QCOMPARE(form.windowTitle(), QStringLiteral("ユーザー作成"));
        // Set before show, which is when the dialog lays out its panels; the flag is flipped again
        // further down and takes effect on the next show.
        form.PasswordOnly = true;
        form.show();
        QVERIFY(!form.IDEdit()->isVisible());
        QVERIFY(form.PasswordEdit()->isVisible());
        QCOMPARE(form.focusWidget(), form.PasswordEdit());
        QCOMPARE(form.PasswordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(form.CheckPasswordEdit()->maxLength(), 20);
        form.PasswordEdit()->setText(QStringLiteral("new"));
        // The two entries differ only in case, so the comparison of the passwords is
        // case-sensitive.
        form.CheckPasswordEdit()->setText(QStringLiteral("New"));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        // On a mismatch the dialog stays open and shows exactly one message.
        QVERIFY(form.isVisible());
        QCOMPARE(face.Texts(), std::vector<std::string>{"パスワードが違います。"});
        form.CheckPasswordEdit()->setText(QStringLiteral("new"));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));

        // Shown again, everything is empty; without PasswordOnly the ID panel is back.
        form.PasswordOnly = false;
        form.show();
        QVERIFY(form.IDEdit()->isVisible());
        QVERIFY(form.PasswordEdit()->text().isEmpty());
        QCOMPARE(form.NameEdit()->maxLength(), 40);
        // IDs and passwords are typed with the input method off; names with it on.
        QVERIFY(!form.IDEdit()->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(!form.PasswordEdit()->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(form.NameEdit()->testAttribute(Qt::WA_InputMethodEnabled));
        // The four fields line up under each other.
        const int left = form.IDEdit()->mapTo(&form, QPoint()).x();
        for (QWidget* edit : {form.NameEdit(), form.PasswordEdit(), form.CheckPasswordEdit()})
            QCOMPARE(edit->mapTo(&form, QPoint()).x(), left);
        form.reject();
    }

    void shellOpenReportsWhatItCouldNotOpen()
    {
        ScriptedInteraction face;
        const std::string missing = "/nonexistent/relaydesk/QuickGuide/index.html";
        // With the second argument false a failure is silent; with true it shows the message
        // followed by two CRLFs and the path.
        QVERIFY(!ShellOpen(missing, false, face));
        QVERIFY(face.shown.empty());
        QVERIFY(!ShellOpen(missing, true, face));
        QCOMPARE(face.Texts(), std::vector<std::string>{"以下のファイルを起動できませんでした。\r\n\r\n" + missing});
    }

    void controlsAndForms()
    {
        QWidget panel;
        auto* inner = new QWidget(&panel);
        auto* button = new QPushButton(inner);
        // Disabling the outer panel must reach the button two levels down as well.
        SetControlEnabled(&panel, false);
        QVERIFY(!panel.isEnabled() && !inner->isEnabled() && !button->isEnabled());
        SetControlEnabled(&panel, true);
        QVERIFY(button->isEnabled());

        QPointer<QWidget> form;
        // While the QPointer still holds a form, CreateFormOnce returns that same form; after the
        // delete clears it, a new one is created.
        QWidget* a = CreateFormOnce(form);
        QWidget* b = CreateFormOnce(form);
        QCOMPARE(a, b);
        delete form.data();
        QVERIFY(CreateFormOnce(form) != nullptr);
        delete form.data();

        QVERIFY(!IsModalFormActive());
        QDialog dialog;
        bool modalSeen = false;
        // The zero-delay shot fires inside dialog.exec()'s loop, so IsModalFormActive is sampled
        // while the modal dialog runs; reject then ends exec.
        QTimer::singleShot(0, &dialog, [&] {
            modalSeen = IsModalFormActive();
            dialog.reject();
        });
        dialog.exec();
        QVERIFY(modalSeen);
    }

    void waitForProcessKeepsWindowsResponsive()
    {
        QProcess p;
        // Runs the external sleep program for 0.3 s, so a sleep command must be on the path.
        p.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
        QVERIFY(p.waitForStarted());
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        WaitForProcess(p);
        QCOMPARE(p.state(), QProcess::NotRunning);
        // With a 20 ms timer about fifteen ticks fit into 0.3 s; more than three proves
        // WaitForProcess keeps handling events while it waits.
        QVERIFY(ticks > 3);
    }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
