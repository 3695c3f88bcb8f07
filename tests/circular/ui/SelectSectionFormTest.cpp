// The recipient picker window: the chart and the groups read when it is shown, the numbered
// selection, and the messages of every refused removal or move. With
// RELAYDESK_SCREENSHOTS=<folder> it saves a picture of the window there.
#include "circular/ui/SelectSectionForm.h"

#include "circular/CircularTables.h"
#include "shell/SessionScript.h"
#include "support/ChartRecords.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "support/WidgetLookup.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace rd;

namespace {

// Every row's text, top to bottom, for comparison as one list.
QStringList Lines(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

class SelectSectionFormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TSelectSectionForm> form;

    // `list` is the starting selection; dispGroup decides whether the group page is shown. The
    // group "営業チーム" lists ichiro, retired and jiro, and retired is not in the chart.
    void Open(std::vector<TSectionModel> list, bool dispGroup = true)
    {
        fx = std::make_unique<test::SessionFixture>();
        test::AddChartRecord(fx->server, "株式会社サンプル/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/山田太郎/", "taro", "山田太郎");
        test::AddChartRecord(fx->server, "株式会社サンプル/総務部/佐藤花子/", "hanako", "佐藤花子");
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/");
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/鈴木次郎/", "jiro", "鈴木次郎");
        test::AddChartRecord(fx->server, "株式会社サンプル/営業部/田中一郎/", "ichiro", "田中一郎");
        fx->folders.SetLoginID("taro");
        QVERIFY(fx->folders.PrepareLocalFolders(fx->face));
        EnsureLocalCircularTables(fx->folders);
        {
            TMemTable groups, members;
            TFileDataSet g(groups), m(members);
            g.LoadPlain(LocalTablePath(fx->folders, schema::kSendGroup));
            m.LoadPlain(LocalTablePath(fx->folders, schema::kSendGroupUser));
            groups.Append();
            groups.FieldByName(rd::field::kGroupID).SetAsInteger(0);
            groups.FieldByName(rd::field::kGroupName).SetAsString("営業チーム");
            groups.Post();
            for (const char* id : {"ichiro", "retired", "jiro"}) {
                members.Append();
                members.FieldByName(rd::field::kGroupID).SetAsInteger(0);
                members.FieldByName(rd::field::kUserID).SetAsString(id);
                members.Post();
            }
            g.SavePlain();
            m.SavePlain();
        }
        // The session is not started; the form only needs the folders that were set up for taro.
        session = std::make_unique<TGBDM>(fx->folders, fx->face, fx->prompts, &fx->credentials);
        form = std::make_unique<TSelectSectionForm>(*session, fx->face);
        form->SetDispGroup(dispGroup);
        form->SetSelectedList(list);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Looks up controls in this form only, so the helpers below need just an object name.
    template <class T>
    T* Control(const char* name)
    {
        return test::Control<T>(form.get(), name);
    }

    QTabWidget* Pages() { return Control<QTabWidget>("PageControl"); }
    QTreeWidget* Tree() { return Control<QTreeWidget>("TreeView"); }
    QWidget* GroupPage() { return Control<QWidget>("GroupTabSheet"); }
    QListWidget* Selection() { return Control<QListWidget>("SelectListBox"); }
    void Click(const char* button) { Control<QPushButton>(button)->click(); }
    bool Enabled(const char* button) { return Control<QPushButton>(button)->isEnabled(); }

    // Only the user ID is set; the form shows the name it finds in the chart for that ID.
    static TSectionModel Entry(const char* id)
    {
        TSectionModel m;
        m.UserID = id;
        return m;
    }

private slots:
    void cleanup()
    {
        form.reset();
        session.reset();
        fx.reset();
    }

    void selectionIsNumberedAndGroupsListChartMembersOnly()
    {
        // "gone" is not in the chart and is dropped. Each row is numbered, with a full-width space
        // between number and name.
        Open({Entry("hanako"), Entry("gone")});
        QCOMPARE(form->windowTitle(), QStringLiteral("宛先選択"));
        QCOMPARE(Lines(Selection()), QStringList{QStringLiteral("1　佐藤花子")});
        QCOMPARE(Pages()->count(), 2);
        QVERIFY(!Enabled("AllAddBtn")); // only on the group page

        form->TreeItem(QStringLiteral("営業部"))->setSelected(true);
        form->TreeItem(QStringLiteral("山田太郎"))->setSelected(true);
        Click("AddBtn");
        // Selecting the department 営業部 adds both of its members; the selection then continues with
        // taro.
        QCOMPARE(Lines(Selection()), (QStringList{QStringLiteral("1　佐藤花子"), QStringLiteral("2　鈴木次郎"),
                                                  QStringLiteral("3　田中一郎"), QStringLiteral("4　山田太郎")}));
        // The last added row becomes the current one: row 3 of four.
        QCOMPARE(Selection()->currentRow(), 3);

        Pages()->setCurrentWidget(GroupPage());
        QVERIFY(Enabled("AllAddBtn"));
        QCOMPARE(Control<QComboBox>("GroupCombo")->currentText(), QStringLiteral("営業チーム"));
        // The group shows members in its own order, ichiro then jiro, and leaves out retired
        // because no chart entry matches.
        QCOMPARE(Lines(Control<QListWidget>("UserListBox")),
                 (QStringList{QStringLiteral("田中一郎"), QStringLiteral("鈴木次郎")}));
        if (const char* dir = std::getenv("RELAYDESK_SCREENSHOTS")) {
            Pages()->setCurrentIndex(0);
            Tree()->clearSelection();
            form->TreeItem(QStringLiteral("営業部"))->setSelected(true);
            QCoreApplication::processEvents();
            form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/recipient-picker.png"));
            Pages()->setCurrentWidget(GroupPage());
        }
        // Add-all replaces the selection: the four rows become the group's two members, renumbered
        // from 1.
        Click("AllAddBtn");
        QCOMPARE(Lines(Selection()), (QStringList{QStringLiteral("1　田中一郎"), QStringLiteral("2　鈴木次郎")}));
        QCOMPARE(form->SelectedList().size(), size_t(2));
        QCOMPARE(form->SelectedList()[0].UserID, std::string("ichiro"));
        QVERIFY(fx->face.shown.empty());
    }

    void unreachableServerIsReportedOnShowing()
    {
        Open({Entry("hanako")});
        form->hide();
        const std::string server = session->Folders().ServerDataPath();
        // Drops the path's trailing separator so that rename is given the folder name itself.
        const std::string folder = server.substr(0, server.size() - 1);
        const std::string away = fx->dir / "away";
        QCOMPARE(std::rename(folder.c_str(), away.c_str()), 0);
        // Showing again rereads the chart, reports the unreachable server once and leaves the tree
        // empty.
        form->show();
        QCOMPARE(fx->face.Texts(), std::vector<std::string>{TDataFolders::UnreachableServerText(server)});
        QCOMPARE(Tree()->topLevelItemCount(), 0);
        // Moves the folder back so that cleanup finds the fixture as it was made.
        QCOMPARE(std::rename(away.c_str(), folder.c_str()), 0);
    }

    void withoutGroupsTheGroupPageIsHidden()
    {
        // dispGroup false leaves only the chart page.
        Open({}, false);
        QCOMPARE(Pages()->count(), 1);
        QCOMPARE(Pages()->tabText(0), QStringLiteral("組織図"));
    }

    void refusedRemovalsAndMovesShowTheirMessages()
    {
        Open({Entry("taro"), Entry("hanako"), Entry("jiro")});
        // Hidden while the list and limits are set; they take effect on the next show.
        form->hide();
        form->SetSelectedList({Entry("taro"), Entry("hanako"), Entry("jiro")});
        // Rows before index 1 may not be deleted, and rows before index 2 may not be moved.
        form->SetDeleteOkIndex(1);
        form->SetSeqOkIndex(2);
        form->show();
        Selection()->item(0)->setSelected(true);
        Selection()->item(2)->setSelected(true);
        // Rows 0 and 2 are selected: jiro at row 2 is removed, while taro at row 0 is refused with
        // a message.
        Click("DeleteBtn");
        QCOMPARE(Lines(Selection()), (QStringList{QStringLiteral("1　山田太郎"), QStringLiteral("2　佐藤花子")}));
        // Refused as a whole, because one row may not be deleted.
        Click("AllDeleteBtn");
        Selection()->setCurrentRow(1);
        // Moving the last row down does nothing and shows no message.
        Click("Button1"); // the last one down: nothing
        // Moving row 1 up is refused because it is below the move limit of 2.
        Click("UpBtn");   // onto a place already walked
        QCOMPARE(fx->face.Texts(),
                 (std::vector<std::string>{"回覧者に登録済の[山田太郎さん]を削除することはできません。",
                                           "削除することができない宛先が含まれているため、すべて削除できません。",
                                           "回覧板送付済みのため[佐藤花子さん]を移動することはできません。"}));
        QCOMPARE(Selection()->count(), 2);
    }
};

QTEST_MAIN(SelectSectionFormTest)
#include "SelectSectionFormTest.moc"
