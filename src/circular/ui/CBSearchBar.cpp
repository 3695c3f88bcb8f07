/*
 * Gathers the circular search's query from a text field and a row of filters, and tells the frame
 * when to run or end a search through two signals. Typing restarts a single-shot timer, so a
 * search runs 350 ms after the last keystroke, while Enter, a filter change or a date change calls
 * Changed at once. Changed builds a SearchQuery: a non-empty one emits searchRequested, and an
 * empty one emits cleared only while a search is active. quiet_ is held while Clear or the reset
 * button change several controls, so the intermediate states start no searches.
 */
#include "circular/ui/CBSearchBar.h"

#include "circular/Folders.h"
#include "util/TextFold.h"
#include "util/ui/QtText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace rd {

namespace {

// A pause in typing before the search runs: a search of a large history takes a moment.
constexpr int kTypingPauseMs = 350;

QComboBox* NamedCombo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    // Each combo is sized to its longest item.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

// Formats a day as yyyy/MM/dd, the form Query puts into the query's from and to fields.
QString DayText(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

TCBSearchBar::TCBSearchBar(QWidget* filtersParent) : QObject(filtersParent)
{
    // The timer must exist before BuildField, whose text-edited handler starts it.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPauseMs);
    connect(typing_, &QTimer::timeout, this, [this] { Changed(); });
    BuildField(filtersParent);
    BuildFilters(filtersParent);
}

void TCBSearchBar::BuildField(QWidget* parent)
{
    field_ = new QWidget(parent);
    field_->setObjectName(QStringLiteral("SearchField"));
    field_->setVisible(false); // until a tool bar takes it
    auto* row = new QHBoxLayout(field_);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(2);
    SearchEdit = new QLineEdit(field_);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setPlaceholderText(QStringLiteral("回覧板を検索 (Ctrl+F)"));
    SearchEdit->setToolTip(QStringLiteral("件名・本文・差出人・添付ファイル名・コメントから探します"));
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setMinimumWidth(170);
    row->addWidget(SearchEdit);
    SearchFilterBtn = new QToolButton(field_);
    SearchFilterBtn->setObjectName(QStringLiteral("SearchFilterBtn"));
    SearchFilterBtn->setText(QStringLiteral("条件"));
    SearchFilterBtn->setToolTip(QStringLiteral("検索の条件を表示"));
    SearchFilterBtn->setCheckable(true);
    row->addWidget(SearchFilterBtn);

    // textEdited fires only on user edits and not when Clear empties the field, so Clear never
    // starts the timer. Each keystroke restarts the pause.
    connect(SearchEdit, &QLineEdit::textEdited, this, [this] { typing_->start(); });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] {
        // Stopping the pending timer keeps one Enter from running the same search twice.
        typing_->stop();
        Changed();
    });
    // The field's own clear button, and Esc, end the search with its filters.
    if (auto* clear = SearchEdit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        connect(clear, &QAction::triggered, this, [this] { Clear(); });
    SearchEdit->installEventFilter(this);
    connect(SearchFilterBtn, &QToolButton::toggled, this, [this](bool on) { filters_->setVisible(on); });
}

void TCBSearchBar::BuildFilters(QWidget* parent)
{
    filters_ = new QWidget(parent);
    filters_->setObjectName(QStringLiteral("SearchFilterBar"));
    filters_->setVisible(false);
    auto* row = new QHBoxLayout(filters_);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    // Index 0 means all folders, and index i > 0 is the name of CircularFolders()[i - 1]; Query
    // sends the displayed text.
    QStringList folders{QStringLiteral("すべてのフォルダ")};
    for (const FolderInfo& f : CircularFolders())
        folders << QString::fromUtf8(f.name);
    SearchFolderCombo = NamedCombo(filters_, "SearchFolderCombo", folders);
    SearchKindCombo = NamedCombo(filters_, "SearchKindCombo",
                                 {QStringLiteral("すべての種別"), QStringLiteral("一斉"), QStringLiteral("順次")});
    SearchStateCombo = NamedCombo(filters_, "SearchStateCombo",
                                  {QStringLiteral("すべての状態"), QStringLiteral("未読"), QStringLiteral("確認待ち"),
                                   QStringLiteral("全員確認済")});
    auto dayEdit = [this](const char* name) {
        auto* edit = new QDateEdit(QDate::currentDate(), filters_);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        edit->setCalendarPopup(true);
        // Each date edit starts at today's date and stays disabled until its check box is ticked.
        edit->setEnabled(false);
        return edit;
    };
    SearchFromCheck = new QCheckBox(QStringLiteral("期間"), filters_);
    SearchFromCheck->setObjectName(QStringLiteral("SearchFromCheck"));
    SearchFromEdit = dayEdit("SearchFromEdit");
    SearchToCheck = new QCheckBox(QStringLiteral("～"), filters_);
    SearchToCheck->setObjectName(QStringLiteral("SearchToCheck"));
    SearchToEdit = dayEdit("SearchToEdit");
    SearchResetBtn = new QPushButton(QStringLiteral("条件をクリア"), filters_);
    SearchResetBtn->setObjectName(QStringLiteral("SearchResetBtn"));

    row->addWidget(SearchFolderCombo);
    row->addWidget(SearchKindCombo);
    row->addWidget(SearchStateCombo);
    row->addSpacing(6);
    row->addWidget(SearchFromCheck);
    row->addWidget(SearchFromEdit);
    row->addWidget(SearchToCheck);
    row->addWidget(SearchToEdit);
    row->addStretch(1);
    row->addWidget(SearchResetBtn);

    for (QComboBox* combo : {SearchFolderCombo, SearchKindCombo, SearchStateCombo})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    for (auto [check, edit] : {std::pair{SearchFromCheck, SearchFromEdit}, {SearchToCheck, SearchToEdit}}) {
        // Ticking a box enables its date edit and searches at once; unticking it drops the date
        // from the query.
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(check, &QCheckBox::toggled, this, [this] { Changed(); });
        connect(edit, &QDateEdit::dateChanged, this, [this] { Changed(); });
    }
    connect(SearchResetBtn, &QPushButton::clicked, this, [this] {
        // The filters go; the words stay and are searched again.
        quiet_ = true;
        for (QComboBox* combo : {SearchFolderCombo, SearchKindCombo, SearchStateCombo})
            combo->setCurrentIndex(0);
        SearchFromCheck->setChecked(false);
        SearchToCheck->setChecked(false);
        quiet_ = false;
        Changed();
    });
}

bool TCBSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // Both ShortcutOverride and KeyPress are taken for Esc. Accepting the override delivers Esc to
    // the field as a key press instead of a shortcut, and only the KeyPress runs Clear, so one
    // press clears once. Returning true hides the key from QLineEdit.
    if (watched == SearchEdit && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::KeyPress)
            Clear();
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

SearchQuery TCBSearchBar::Query() const
{
    SearchQuery q;
    // SearchWords splits the field's text into words. The folder is sent only when it is not
    // "all", and a date only while its box is ticked.
    q.words = SearchWords(S(SearchEdit->text()));
    if (SearchFolderCombo->currentIndex() > 0)
        q.folder = S(SearchFolderCombo->currentText());
    if (SearchFromCheck->isChecked())
        q.from = S(DayText(SearchFromEdit->date()));
    if (SearchToCheck->isChecked())
        q.to = S(DayText(SearchToEdit->date()));
    const SearchKind kinds[] = {SearchKind::Any, SearchKind::Broadcast, SearchKind::Sequential};
    // The combos' indexes map to enums by position and are clamped. For example, state index 2
    // gives Waiting, and -1, which means no current item, gives Any.
    q.kind = kinds[std::clamp(SearchKindCombo->currentIndex(), 0, 2)];
    const SearchState states[] = {SearchState::Any, SearchState::Unread, SearchState::Waiting, SearchState::Done};
    q.state = states[std::clamp(SearchStateCombo->currentIndex(), 0, 3)];
    return q;
}

void TCBSearchBar::Focus()
{
    SearchEdit->setFocus(Qt::ShortcutFocusReason);
    SearchEdit->selectAll();
}

void TCBSearchBar::Clear(bool announce)
{
    // Stops any pending search, resets every control under quiet_, and unchecks the filter button,
    // which hides the filter row through its toggled handler. With `announce`, cleared is emitted
    // only if a search was active, so Esc with nothing searched emits nothing.
    typing_->stop();
    quiet_ = true;
    SearchEdit->clear();
    for (QComboBox* combo : {SearchFolderCombo, SearchKindCombo, SearchStateCombo})
        combo->setCurrentIndex(0);
    SearchFromCheck->setChecked(false);
    SearchToCheck->setChecked(false);
    SearchFilterBtn->setChecked(false);
    quiet_ = false;
    const bool was = active_;
    active_ = false;
    if (was && announce)
        emit cleared();
}

void TCBSearchBar::Changed()
{
    if (quiet_)
        return;
    // An empty query emits cleared once, on the change that empties it, and later empty changes
    // emit nothing. Every non-empty change emits searchRequested, even when the query matches the
    // last one.
    if (Query().Empty()) {
        if (active_) {
            active_ = false;
            emit cleared();
        }
        return;
    }
    active_ = true;
    emit searchRequested();
}

} // namespace rd
