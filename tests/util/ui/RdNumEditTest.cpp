// The numeric edit control as a person uses it: keys, mouse, clipboard, popup menu, focus.
#include "util/ui/RdNumEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using rd::TRdNumEdit;

class RdNumEditTest : public QObject {
    Q_OBJECT

    struct Window {
        QWidget top;
        QLineEdit* before;
        TRdNumEdit* edit;
        QLineEdit* after;
        // Puts the numeric edit between two line edits, which serve as focus targets for Tab and
        // the arrow keys; the window is made active and the edit gets focus so that key events
        // reach it.
        Window()
        {
            auto* layout = new QVBoxLayout(&top);
            before = new QLineEdit(&top);
            edit = new TRdNumEdit(&top);
            after = new QLineEdit(&top);
            layout->addWidget(before);
            layout->addWidget(edit);
            layout->addWidget(after);
            top.resize(200, 120);
            top.show();
            QApplication::setActiveWindow(&top);
            QVERIFY(QTest::qWaitForWindowActive(&top));
            edit->setFocus(Qt::TabFocusReason);
        }
    };

private slots:
    void defaults()
    {
        TRdNumEdit e;
        // Checks the defaults of a new edit, among them a width of 121 and margins that add up to
        // 8.
        QCOMPARE(e.size().width(), 121);
        QCOMPARE(e.Alignment(), TRdNumEdit::taRightJustify);
        QCOMPARE(e.VertAlignment(), TRdNumEdit::vaCenter);
        QCOMPARE(e.IntegerLength(), 9);
        QCOMPARE(e.DecimalLength(), 3);
        QVERIFY(e.Minus() && e.Comma() && e.ErrorBeep() && e.AutoSelect() && e.HideSelection() && e.AutoSize());
        QVERIFY(!e.IntegerFixed() && !e.DecimalFixed() && !e.ZeroEnabled() && !e.ReadOnly() && !e.ImageCopy());
        QVERIFY(!e.EnterFocusMove() && !e.ArrowFocusMove());
        QCOMPARE(e.Options(), TRdNumEdit::TRdNumEditOptions(TRdNumEdit::eoArrowUp | TRdNumEdit::eoArrowDown));
        QCOMPARE(e.BorderStyle(), TRdNumEdit::bsSingle);
        QCOMPARE(e.TopMargin() + e.BottomMargin() + e.LeftMargin() + e.RightMargin(), 8);
        QCOMPARE(e.cursor().shape(), Qt::IBeamCursor);
        QVERIFY(e.focusPolicy() & Qt::TabFocus);
        QCOMPARE(e.Text(), QString());
        // properties reach the same values through the meta-object
        QCOMPARE(e.property("IntegerLength").toInt(), 9);
        // Negative values are ignored: the top margin keeps its default of 2 and the integer
        // length keeps 9.
        e.SetTopMargin(-1);
        QCOMPARE(e.TopMargin(), 2);
        e.SetIntegerLength(-3);
        QCOMPARE(e.IntegerLength(), 9);
    }

    void autoSizeFollowsFont()
    {
        TRdNumEdit e;
        // With AutoSize on, the height is the font height plus 4 plus the frame on both sides;
        // with bsNone the frame part is dropped.
        const int frame = 2 * e.FrameWidth();
        QCOMPARE(e.height(), QFontMetrics(e.font()).height() + 4 + frame);
        QFont big = e.font();
        big.setPointSize(big.pointSize() * 2);
        e.setFont(big);
        QCOMPARE(e.height(), QFontMetrics(big).height() + 4 + frame);
        e.SetBorderStyle(TRdNumEdit::bsNone);
        QCOMPARE(e.height(), QFontMetrics(big).height() + 4);
        // With AutoSize off, a height set by hand stays even after a margin changes.
        e.SetAutoSize(false);
        e.resize(121, 40);
        e.SetTopMargin(5);
        QCOMPARE(e.height(), 40);

        TRdNumEdit w;
        w.SetOptions(TRdNumEdit::eoAutoWidthSize);
        const QFontMetrics fm(w.font());
        // With eoAutoWidthSize the width fits the widest value allowed by the defaults (a minus
        // sign, 9 grouped integer digits and 3 decimals), plus fixed extra pixels and the frame.
        QCOMPARE(w.width(), fm.horizontalAdvance(QStringLiteral("-000,000,000.000")) + 1 + 4 + 2 + 2 * w.FrameWidth());
        const int plain = w.width();
        // A right mark makes the auto width larger.
        w.SetRightMark(QStringLiteral("円"));
        QVERIFY(w.width() > plain);
    }

    void typingShowsGroupedNumberRightAligned()
    {
        Window w;
        // OnChange is sent once for each accepted key, so four digits give four signals.
        QSignalSpy changes(w.edit, &TRdNumEdit::OnChange);
        QTest::keyClicks(w.edit, QStringLiteral("1234"));
        QCOMPARE(w.edit->Text(), QStringLiteral("1234"));
        // Text holds the bare digits, while DisplayText adds the comma grouping.
        QCOMPARE(w.edit->DisplayText(), QStringLiteral("1,234"));
        QCOMPARE(changes.count(), 4);
        const QRect number = w.edit->NumberRect();
        const int clientRight = w.edit->width() - w.edit->FrameWidth();
        // The number ends one pixel inside the right margin of the client area, and the caret
        // stands on its last pixel.
        QCOMPARE(number.left() + number.width(), clientRight - w.edit->RightMargin() - 1);
        // the caret stands after the last digit
        QCOMPARE(w.edit->CaretRect().left(), number.left() + number.width() - 1);
        // The grab is saved for viewing only; nothing reads it back.
        w.edit->grab().save(QStringLiteral("/tmp/rdnumedit-typed.png"));
    }

    void refusedKeysBeepAndMinusToggles()
    {
        Window w;
        QSignalSpy refused(w.edit, &TRdNumEdit::Refused);
        // The tenth digit goes beyond IntegerLength 9, so it is refused once and the text keeps
        // nine digits.
        QTest::keyClicks(w.edit, QStringLiteral("1234567890"));
        QCOMPARE(w.edit->Text(), QStringLiteral("123456789"));
        QCOMPARE(refused.count(), 1);
        // Minus toggles the sign wherever the caret is.
        QTest::keyClick(w.edit, Qt::Key_Minus, Qt::NoModifier);
        QCOMPARE(w.edit->Text(), QStringLiteral("-123456789"));
        QTest::keyClick(w.edit, Qt::Key_Minus, Qt::NoModifier);
        QCOMPARE(w.edit->Text(), QStringLiteral("123456789"));
        QTest::keyClick(w.edit, Qt::Key_A);
        QCOMPARE(refused.count(), 2);
        // Backspace and Delete each remove one digit, 123456789 becomes 1234567, and neither key
        // counts as refused.
        QTest::keyClick(w.edit, Qt::Key_Backspace);
        QTest::keyClick(w.edit, Qt::Key_Delete);
        QCOMPARE(w.edit->Text(), QStringLiteral("1234567"));
        QCOMPARE(refused.count(), 2);
    }

    void fullWidthInputMethodText()
    {
        Window w;
        // Digits and the point committed in full width by the input method are stored in half
        // width.
        QInputMethodEvent ime(QString(), {});
        ime.setCommitString(QStringLiteral("１２．５"));
        QApplication::sendEvent(w.edit, &ime);
        QCOMPARE(w.edit->Text(), QStringLiteral("12.5"));
    }

    void selectionIsAllOrNothing()
    {
        Window w;
        QTest::keyClicks(w.edit, QStringLiteral("42"));
        // After Tab the edit shows no selection (HideSelection); Backtab brings focus back and
        // AutoSelect selects the whole value.
        QTest::keyClick(w.edit, Qt::Key_Tab);
        QVERIFY(w.after->hasFocus());
        QVERIFY(!w.edit->AllSelected()); // HideSelection
        QTest::keyClick(w.after, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(w.edit->hasFocus());
        QVERIFY(w.edit->AllSelected()); // AutoSelect
        w.edit->grab().save(QStringLiteral("/tmp/rdnumedit-selected.png"));
        // The selection is either all of the value or nothing: Home clears it, and a single
        // Shift+Right selects everything again.
        QTest::keyClick(w.edit, Qt::Key_Home);
        QVERIFY(!w.edit->AllSelected());
        QTest::keyClick(w.edit, Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(w.edit->AllSelected());
        // A single click clears the selection and a double click selects all.
        QTest::mouseClick(w.edit, Qt::LeftButton);
        QVERIFY(!w.edit->AllSelected());
        QTest::mouseDClick(w.edit, Qt::LeftButton);
        QVERIFY(w.edit->AllSelected());
        // a typed digit replaces the selected value
        QTest::keyClicks(w.edit, QStringLiteral("7"));
        QCOMPARE(w.edit->Text(), QStringLiteral("7"));
        QVERIFY(!w.edit->AllSelected());
    }

    void clipboardKeys()
    {
        Window w;
        QClipboard* clip = QGuiApplication::clipboard();
        // Pasting full-width text drops the commas and cuts the fourth decimal, keeping
        // DecimalLength 3.
        clip->setText(QStringLiteral("１２，３４５．６７８９"));
        QTest::keyClick(w.edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.edit->Text(), QStringLiteral("12345.678"));
        QTest::keyClick(w.edit, Qt::Key_A, Qt::ControlModifier);
        // With ImageCopy on, Copy takes the displayed text with commas; with it off, Cut takes the
        // bare text and empties the edit.
        w.edit->SetImageCopy(true);
        QTest::keyClick(w.edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("12,345.678"));
        w.edit->SetImageCopy(false);
        QTest::keyClick(w.edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("12345.678"));
        QCOMPARE(w.edit->Text(), QString());
        // When read-only, paste and typing are ignored without any Refused signal.
        w.edit->SetReadOnly(true);
        QSignalSpy refused(w.edit, &TRdNumEdit::Refused);
        QTest::keyClick(w.edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(w.edit, QStringLiteral("5x"));
        QCOMPARE(w.edit->Text(), QString());
        QCOMPARE(refused.count(), 0);
    }

    void popupMenuItemsAndEnabling()
    {
        Window w;
        // The popup menu has eight actions; each action's data tag equals its index, and the
        // separators are at 1 and 6.
        QMenu* menu = w.edit->OwnPopupMenu();
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), 8);
        const QStringList captions = {QStringLiteral("元に戻す(&U)"),
                                      QString(),
                                      QStringLiteral("切り取り(&T)"),
                                      QStringLiteral("コピー(&C)"),
                                      QStringLiteral("貼り付け(&P)"),
                                      QStringLiteral("削除(&D)"),
                                      QString(),
                                      QStringLiteral("すべて選択(&A)")};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(items[i]->data().toInt(), i);
            QCOMPARE(items[i]->isSeparator(), captions[i].isEmpty());
            if (!captions[i].isEmpty())
                QCOMPARE(items[i]->text(), captions[i]);
        }
        QGuiApplication::clipboard()->clear();
        QTest::keyClicks(w.edit, QStringLiteral("12"));
        w.edit->RemoveSelection();
        w.edit->PopupMenuPopup();
        // Flags in the order undo, cut, copy, paste, delete, select all.
        auto enabled = [&] {
            QString s;
            for (int tag : {0, 2, 3, 4, 5, 7})
                s += items[tag]->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            return s;
        };
        // With an empty clipboard and no selection, only undo and select all are on; after select
        // all, cut, copy and delete are on too, and paste stays off.
        QCOMPARE(enabled(), QStringLiteral("100001"));
        items[7]->trigger(); // select all
        w.edit->PopupMenuPopup();
        QCOMPARE(enabled(), QStringLiteral("111010"));
        items[5]->trigger(); // delete
        QCOMPARE(w.edit->Text(), QString());
        // Undo toggles: a second undo brings back the state before the first one.
        items[0]->trigger(); // undo
        QCOMPARE(w.edit->Text(), QStringLiteral("12"));
        items[0]->trigger(); // and back
        QCOMPARE(w.edit->Text(), QString());
    }

    void leavingWithMinusAloneEmpties()
    {
        Window w;
        QSignalSpy changes(w.edit, &TRdNumEdit::OnChange);
        // A lone minus is cleared when focus leaves; only one OnChange is seen across typing the
        // minus and clearing it.
        QTest::keyClick(w.edit, Qt::Key_Minus);
        QCOMPARE(w.edit->Text(), QStringLiteral("-"));
        w.after->setFocus(Qt::TabFocusReason);
        QCOMPARE(w.edit->Text(), QString());
        QCOMPARE(changes.count(), 1);

        w.edit->setFocus(Qt::TabFocusReason);
        // With eoMinusOnly set, a lone minus is kept after focus leaves.
        w.edit->SetOptions(w.edit->Options() | TRdNumEdit::eoMinusOnly);
        QTest::keyClick(w.edit, Qt::Key_Minus);
        w.after->setFocus(Qt::TabFocusReason);
        QCOMPARE(w.edit->Text(), QStringLiteral("-"));
    }

    void focusMovingKeys()
    {
        Window w;
        // Arrow keys move focus only with ArrowFocusMove on, and only in a direction whose option
        // is set; the defaults set both Up and Down.
        QTest::keyClick(w.edit, Qt::Key_Down);
        QVERIFY(w.edit->hasFocus()); // ArrowFocusMove is off
        w.edit->SetArrowFocusMove(true);
        QTest::keyClick(w.edit, Qt::Key_Down);
        QVERIFY(w.after->hasFocus());
        w.edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.edit, Qt::Key_Up);
        QVERIFY(w.before->hasFocus());
        w.edit->setFocus(Qt::TabFocusReason);
        w.edit->SetOptions(TRdNumEdit::eoArrowDown);
        QTest::keyClick(w.edit, Qt::Key_Up);
        QVERIFY(w.edit->hasFocus());

        // Return moves focus only once EnterFocusMove is on.
        QTest::keyClick(w.edit, Qt::Key_Return);
        QVERIFY(w.edit->hasFocus());
        w.edit->SetEnterFocusMove(true);
        QTest::keyClick(w.edit, Qt::Key_Return);
        QVERIFY(w.after->hasFocus());
    }

    void fixedDecimalsAndMarksLook()
    {
        Window w;
        // DecimalFixed pads the value to DecimalLength places and the marks frame it, but the
        // caret stays right after the typed digit, before the padding.
        w.edit->SetDecimalFixed(true);
        w.edit->SetDecimalLength(2);
        w.edit->SetLeftMark(QStringLiteral("¥"));
        w.edit->SetRightMark(QStringLiteral("円"));
        QTest::keyClicks(w.edit, QStringLiteral("5"));
        QCOMPARE(w.edit->DisplayText(), QStringLiteral("¥5.00円"));
        const QFontMetrics fm(w.edit->font());
        QCOMPARE(w.edit->CaretRect().left(), w.edit->NumberRect().left() + fm.horizontalAdvance(QStringLiteral("5")));
        w.edit->grab().save(QStringLiteral("/tmp/rdnumedit-marks.png"));
        // The disabled look is saved for viewing as well.
        w.edit->setEnabled(false);
        w.edit->grab().save(QStringLiteral("/tmp/rdnumedit-disabled.png"));
    }
};

QTEST_MAIN(RdNumEditTest)
#include "RdNumEditTest.moc"
