// The sortable list view as a person uses it: clicking column headers.
#include "util/ui/SortListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using rd::TSortListView;

namespace {

// A 16×16 transparent pixmap with a filled circle, so that each image index shows as its own
// colour.
QIcon Swatch(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setBrush(color);
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pixmap);
}

QDateTime At(int day, int hour, int minute)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, 0));
}

} // namespace

class SortListViewTest : public QObject {
    Q_OBJECT

    enum { Image, Subject, Sender, Date, Count };

    // One test row: image is an index into the image list, -1 for none; a null count leaves that
    // column unset.
    struct Row {
        int image;
        const char* subject;
        const char* sender;
        QDateTime date;
        const char* count;
    };

    TSortListView* view = nullptr;

    // Date texts come from DateTimeText so that the view can read them back when it sorts.
    void Fill(const QList<Row>& rows)
    {
        view->clear();
        for (const Row& r : rows) {
            auto* item = new QTreeWidgetItem(view);
            item->setText(Image, QString());
            item->setText(Subject, QString::fromUtf8(r.subject));
            item->setText(Sender, QString::fromUtf8(r.sender));
            item->setText(Date, TSortListView::DateTimeText(r.date));
            if (r.count)
                item->setText(Count, QString::fromUtf8(r.count)); // some rows leave it missing
            view->SetItemImage(item, r.image);
        }
    }

    // Reads one column of the top-level items in their displayed order.
    QStringList Column(int column) const
    {
        QStringList out;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            out << view->topLevelItem(i)->text(column);
        return out;
    }

    // Clicks the middle of the section in header viewport coordinates, as a user would.
    void ClickHeader(int column)
    {
        QHeaderView* h = view->header();
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    static QStringList L(std::initializer_list<const char*> texts)
    {
        QStringList out;
        for (const char* t : texts)
            out << QString::fromUtf8(t);
        return out;
    }

private slots:
    // Runs before each test: a fresh, unsorted view whose column types (image, date-time, integer)
    // decide how the values compare, filled in an unsorted order.
    void init()
    {
        view = new TSortListView;
        view->AddColumn(QString(), 40, TSortListView::ctImage);
        view->AddColumn(QStringLiteral("件名"), 160);
        view->AddColumn(QStringLiteral("差出人"), 90);
        view->AddColumn(QStringLiteral("日付"), 150, TSortListView::ctDateTime);
        view->AddColumn(QStringLiteral("件数"), 50, TSortListView::ctInteger);
        view->SetImageList({Swatch(Qt::red), Swatch(Qt::darkGreen), Swatch(Qt::blue)});
        Fill({{1, "b会議", "佐藤", At(1, 10, 0), "10"},
              {-1, "a予定", "伊藤", At(1, 9, 0), "2"},
              {0, "c報告", "阿部", At(2, 8, 30), nullptr},
              {2, "A予定", "佐藤", At(1, 9, 30), "-1"}});
        view->resize(520, 160);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }

    void cleanup()
    {
        delete view;
        view = nullptr;
    }

    void headerClicksToggleOrder()
    {
        QVERIFY(!view->IsSorted());
        // The first click sorts ascending, a second click on the same header sorts descending, and
        // a third sorts ascending again; the header's sort indicator follows.
        ClickHeader(Sender);
        QVERIFY(view->IsSorted());
        QCOMPARE(view->SortColumn(), int(Sender));
        // Shift-JIS order: 阿部 before 伊藤 before 佐藤; the two 佐藤 rows keep their order
        QCOMPARE(Column(Sender), L({"阿部", "伊藤", "佐藤", "佐藤"}));
        QCOMPARE(Column(Subject).last(), QStringLiteral("A予定"));
        ClickHeader(Sender);
        QVERIFY(view->SortDescending());
        QCOMPARE(Column(Sender), L({"佐藤", "佐藤", "伊藤", "阿部"}));
        ClickHeader(Sender);
        QVERIFY(!view->SortDescending());
        QCOMPARE(Column(Sender).first(), QStringLiteral("阿部"));
        QCOMPARE(view->header()->sortIndicatorSection(), int(Sender));
        QCOMPARE(view->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void otherColumnStartsAscending()
    {
        ClickHeader(Subject);
        // Coming back from another column starts ascending again instead of toggling.
        ClickHeader(Sender);
        ClickHeader(Subject);
        QVERIFY(!view->SortDescending());
        // ASCII letters fold: "a予定" and "A予定" tie and keep their order
        QCOMPARE(Column(Subject), L({"a予定", "A予定", "b会議", "c報告"}));
    }

    void dateNumberAndImageColumns()
    {
        ClickHeader(Date);
        QCOMPARE(Column(Subject), L({"a予定", "A予定", "b会議", "c報告"})); // 9:00, 9:30, 10:00, next day
        // ctInteger compares numbers, not text: -1, then the missing count, then 2, then 10.
        ClickHeader(Count);
        // the missing sub-item counts as 0
        QCOMPARE(Column(Count), L({"-1", "", "2", "10"}));
        // The image column sorts by index, from -1 up to 2, and a second click reverses it.
        ClickHeader(Image);
        QCOMPARE(Column(Subject), L({"a予定", "c報告", "b会議", "A予定"})); // no image (-1) first
        ClickHeader(Image);
        QCOMPARE(Column(Subject).last(), QStringLiteral("a予定"));
    }

    void resortKeepsChosenOrderAndSelection()
    {
        ClickHeader(Count);
        ClickHeader(Count); // descending
        // The new row is added after sorting, so it stands out of order until Resort is called.
        auto* added = new QTreeWidgetItem(view);
        added->setText(Subject, QStringLiteral("d追加"));
        added->setText(Count, QStringLiteral("5"));
        QTreeWidgetItem* chosen = view->topLevelItem(1);
        view->setCurrentItem(chosen);
        QSignalSpy selectionChanges(view, &QTreeWidget::itemSelectionChanged);
        // Resort keeps the descending order, the current item and the selection, and sends no
        // selection-change signal.
        view->Resort();
        QCOMPARE(Column(Count), L({"10", "5", "2", "", "-1"}));
        QCOMPARE(view->currentItem(), chosen);
        QCOMPARE(view->selectedItems(), QList<QTreeWidgetItem*>{chosen});
        QCOMPARE(selectionChanges.count(), 0);
        view->grab().save(QStringLiteral("/tmp/sortlistview.png"));
    }

    void comparerReplacesBuiltIn()
    {
        // A comparer that orders by text length only; it counts its calls.
        struct ByLength : rd::IListCompare {
            int calls = 0;
            int Compare(int column, QTreeWidgetItem* a, QTreeWidgetItem* b) override
            {
                ++calls;
                const auto la = a->text(column).size(), lb = b->text(column).size();
                return la < lb ? -1 : la > lb ? 1 : 0;
            }
        } byLength;
        view->SetListCompareInterFace(&byLength);
        // Every date text has the same length, so each compare ties and the rows keep the order
        // they were inserted in.
        ClickHeader(Date); // every date text is as long as the others: the order stays
        QVERIFY(byLength.calls > 0);
        QCOMPARE(Column(Sender), L({"佐藤", "伊藤", "阿部", "佐藤"}));
        ClickHeader(Count);
        ClickHeader(Count);
        QCOMPARE(Column(Count).last(), QString());
        // The first row's count text is longer than the last row's empty one, yet CompareItems
        // gives -1, so its result follows the descending order.
        QCOMPARE(view->CompareItems(view->topLevelItem(0), view->topLevelItem(3)), -1);
        // The comparer is cleared before the local byLength goes away, while the view lives on
        // until cleanup.
        view->SetListCompareInterFace(nullptr);
    }

    void spareColumnTakesTheSpareWidth()
    {
        auto total = [&] {
            int sum = 0;
            for (int c = 0; c < view->columnCount(); ++c)
                sum += view->columnWidth(c);
            return sum;
        };
        // Subject absorbs width changes down to a minimum of 100, and the other columns keep their
        // widths.
        view->SetSpareWidthColumn(Subject, 100);
        QCOMPARE(view->columnWidth(Subject), 160); // the columns fit: nothing changes at first
        const struct {
            int listWidth;
            bool minimum; // the column is at its minimum and the columns overflow
        } steps[] = {{760, false}, {640, false}, {300, true}, {700, false}, {699, false}};
        for (const auto& step : steps) {
            view->resize(step.listWidth, 160);
            QApplication::processEvents();
            const QByteArray at = QByteArray::number(step.listWidth);
            if (step.minimum) {
                QCOMPARE(view->columnWidth(Subject), 100);
            } else {
                QVERIFY2(total() == view->viewport()->width(), at.constData());
                QVERIFY2(view->horizontalScrollBar()->maximum() == 0, at.constData());
            }
            QCOMPARE(view->columnWidth(Sender), 90); // the others keep their widths
            QCOMPARE(view->columnWidth(Date), 150);
        }
    }

    void displayedDatesReadBack()
    {
        const QDateTime t(QDate(2024, 12, 31), QTime(23, 59, 58));
        const QString shown = TSortListView::DateTimeText(t);
        // Displayed dates parse back; in the Japanese locale, two times one hour apart give a
        // difference of 3600.
        QVERIFY(TSortListView::ParseDateTimeText(shown));
        const QLocale ja(QLocale::Japanese, QLocale::Japan);
        const auto a = TSortListView::ParseDateTimeText(TSortListView::DateTimeText(t, ja), ja);
        const auto b = TSortListView::ParseDateTimeText(TSortListView::DateTimeText(t.addSecs(-3600), ja), ja);
        QVERIFY(a && b);
        QCOMPARE(*a - *b, 3600);
        // The slash format parses as well, and text that is not a date does not.
        QVERIFY(TSortListView::ParseDateTimeText(QStringLiteral("2024/12/31 23:59:58")));
        QVERIFY(!TSortListView::ParseDateTimeText(QStringLiteral("いつか")));
    }
};

QTEST_MAIN(SortListViewTest)
#include "SortListViewTest.moc"
