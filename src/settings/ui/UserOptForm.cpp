// The user settings dialog: its pages filled from the settings, their buttons, and OK; the pages
// themselves are laid out in UserOptFormPages.cpp.
#include "settings/ui/UserOptForm.h"

#include "circular/CircularTables.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "util/Clock.h"
#include "util/Interaction.h"
#include "util/ui/RdNumEdit.h"
#include "util/ui/Translations.h"
#include "util/ui/WindowOps.h"

#include "board/DisplayList.h"
#include "util/ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <set>

namespace rd {

namespace {

// Only a positive size is applied; a size of 0 or less keeps the point size a default QFont starts
// with, while the family, bold and italic are always copied.
QFont ToQFont(const FontSetting& f)
{
    QFont font;
    font.setFamily(Q(f.name));
    if (f.size > 0)
        font.setPointSize(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

// Reads back the four fields ToQFont sets, so a panel's font can be turned into a FontSetting for
// ReadFont and for the font dialog's result.
FontSetting FromQFont(const QFont& font)
{
    FontSetting f;
    f.name = S(font.family());
    f.size = font.pointSize() > 0 ? font.pointSize() : qRound(font.pointSizeF());
    f.bold = font.bold();
    f.italic = font.italic();
    return f;
}

// The std::set hands over the selected row indices in ascending order with no duplicates, whatever
// order the rows were clicked in; e.g. clicking rows 4, then 1, then 3 gives {1, 3, 4}.
std::set<int> SelectedRows(QListWidget* list)
{
    std::set<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows.insert(list->row(item));
    return rows;
}

} // namespace

// Only inputText, chooseFont and browseFolder get defaults here; signature, pickMembers and the
// board hooks stay empty until the caller fills DialogHooks(), and every handler checks a hook
// before calling it.
TUserOptForm::TUserOptForm(TGBDM& session, bool demoMode, QWidget* parent)
    : QDialog(parent), session_(session), demoMode_(demoMode)
{
    setObjectName(QStringLiteral("TUserOptForm"));
    setWindowTitle(QString::fromUtf8(useropttext::kCaption));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Cancel maps to nullopt, so callers can tell Cancel apart from OK with an empty name.
    hooks_.inputText = [this](const std::string& title, const std::string& prompt) -> std::optional<std::string> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, Q(title), Q(prompt), QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return S(text);
    };
    hooks_.chooseFont = [this](const QFont& initial) -> std::optional<QFont> {
        return ChooseFont(initial, this, QStringLiteral("フォント"));
    };
    hooks_.browseFolder = [](std::string& path, const std::string& title) { return BrowseForFolder(path, title); };

    // The pages are built here, before any showing, because FormShow and Values dereference the
    // control pointers the builders assign; tab 0 is the general page that FormShow selects.
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(BuildGeneralPage(), QStringLiteral("全般"));
    PageControl->addTab(BuildCircularPage(), QStringLiteral("回覧板設定"));
    PageControl->addTab(BuildComposePage(), QStringLiteral("回覧板作成"));
    PageControl->addTab(BuildGroupPage(), QStringLiteral("回覧板グループ"));
    PageControl->addTab(BuildBoardPage(), QStringLiteral("掲示板表示"));
    PageControl->addTab(BuildFontPage(), QStringLiteral("フォント"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    // NewOkCancelRow is given the two button members, and OKBtn is used on the next line, so the
    // call has to assign both.
    layout->addLayout(NewOkCancelRow(this, OKBtn, CancelBtn));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    connect(OKBtn, &QPushButton::clicked, this, &TUserOptForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 560);
}

TUserOptForm::~TUserOptForm() = default;

// Only OKBtnClick calls accept(), so true means Values passed Check and the groups were saved;
// Cancel, Esc or closing the window give false.
bool TUserOptForm::Execute()
{
    return exec() == QDialog::Accepted;
}

void TUserOptForm::showEvent(QShowEvent* event)
{
    // shown_ limits loading to the first show after each opening; done clears it, so the next
    // Execute reloads from storage, while a later show in the same opening does not overwrite the
    // edits.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

// Built anew on each call from the session's admin rights, the demo flag and the program folder,
// so it follows the session as it is at that moment.
UserOptions TUserOptForm::Options() const
{
    UserOptions::Environment env;
    env.hasAdminRights = session_.HasAdminRights();
    env.demoMode = demoMode_;
    env.programFolder = session_.Folders().ProgramFolder();
    return UserOptions(env, session_.Face());
}

void TUserOptForm::FormShow()
{
    PageControl->setCurrentIndex(0);
    // Without a signature hook an empty signature is handed to Load.
    const std::string signature = hooks_.signature ? hooks_.signature() : std::string();
    const UserOptionValues v = UserOptions::Load(session_.Folders().User, signature);
    TimerReceiveCheck->setChecked(v.TimerReceive);
    ReceiveTimeEdit->SetText(Q(v.ReceiveTime));
    ReceiveDispCheck->setChecked(v.ReceiveDisp);
    TrayNotifyCheck->setChecked(v.TrayNotify);
    TimerBackupCheck->setChecked(v.TimerBackup);
    BackupTimeEdit->SetText(Q(v.BackupTime));
    RDBackupEdit->setText(Q(v.RDBackup));
    KeijiBackupEdit->setText(Q(v.KeijiBackup));
    SetControlEnabled(KeijiBackPanel, Options().KeijiBackupEnabled());
    StartHideCheck->setChecked(v.StartHide);
    StartReceiveCheck->setChecked(v.StartReceive);
    ReceiveLeavesCheck->setChecked(v.ReceiveLeaves);
    StopTimeEdit->SetText(Q(v.StopTime));
    TimerStopCheck->setChecked(v.TimerStopCheck);
    StopCheckTimeEdit->SetText(Q(v.StopCheckTime));
    StopCheckSelfCheck->setChecked(v.StopCheckSelf);
    SignatureEdit->setPlainText(DisplayText(v.Signature));
    ReadCommentEdit->setText(Q(v.ReadComment));
    FileCopyCheck->setChecked(v.FileCopy);
    FileCopyDirEdit->setText(Q(v.FileCopyDir));
    CreateDirSendTimeCheck->setChecked(v.CreateDirSendTime);
    SendTimeDirFmtCombo->setEditText(Q(v.SendTimeDirFmt));
    // Called directly so the sample label matches the loaded format even when setting the text
    // emits no change signal.
    SendTimeDirFmtComboChange();
    ShowFileCopyDialogCheck->setChecked(v.ShowFileCopyDialog);
    AllFileCopyCheck->setChecked(v.AllFileCopy);

    const TDataFolders& folders = session_.Folders();
    // A fresh editor on each show; the one from the previous opening was already dropped by done.
    groups_ = std::make_unique<TGroupEditor>(LocalTablePath(folders, schema::kSendGroup),
                                             LocalTablePath(folders, schema::kSendGroupUser));
    // A load failure is reported, but the dialog still opens, with the group page showing whatever
    // the editor holds.
    try {
        groups_->Load();
    } catch (const std::exception& e) {
        session_.Face().Fail(e.what());
    }
    FillGroups(0);
    FillDisplayPage();
    // Font indices 0 to 2 match the three boxes of the font page.
    for (int n = 0; n < 3; ++n)
        ShowFont(n, v.Fonts[static_cast<std::size_t>(n)]);
}

void TUserOptForm::done(int result)
{
    // Whatever closes the dialog, group changes not written by OK are dropped.
    if (groups_ && result != QDialog::Accepted)
        groups_->Discard();
    // Every closing path, OK included, ends here; the editor is released only after Discard has
    // run, and clearing shown_ makes the next showing load again.
    groups_.reset();
    shown_ = false;
    QDialog::done(result);
}

void TUserOptForm::SendTimeDirFmtComboChange()
{
    // The sample uses the format as currently typed and the current time, so it changes with every
    // edit of the combo.
    STDirSampleLabel->setText(Q(UserOptions::DateFormatSample(S(SendTimeDirFmtCombo->currentText()), Clock::Now())));
}

void TUserOptForm::BrowseFolderEdit(QLineEdit* edit)
{
    // The trimmed text is the browser's starting folder; the edit changes only when the browser
    // returns true.
    std::string path = S(edit->text().trimmed());
    if (hooks_.browseFolder && hooks_.browseFolder(path, useropttext::kBrowseTitle))
        edit->setText(Q(path));
}

// ---- Groups ---------------------------------------------------------------------------------

void TUserOptForm::FillGroups(int select)
{
    GroupCombo->clear();
    if (groups_)
        for (const auto& name : groups_->Names())
            GroupCombo->addItem(Q(name));
    // An out-of-range select leaves the combo's own choice: its first item after refilling, or no
    // item when there are no groups.
    if (select >= 0 && select < GroupCombo->count())
        GroupCombo->setCurrentIndex(select);
    // Called by hand because setCurrentIndex does not emit activated, the signal the combo is
    // connected to.
    GroupComboClick();
}

void TUserOptForm::GroupComboClick()
{
    // The list is cleared first, so a missing editor or no current group leaves it empty.
    UserListBox->clear();
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0)
        return;
    for (const auto& m : groups_->Members(index))
        UserListBox->addItem(Q(m.userName));
}

void TUserOptForm::GrNewBtnClick()
{
    // Both hooks are required; pickMembers has no default, so the button does nothing until the
    // caller sets it.
    if (!groups_ || !hooks_.inputText || !hooks_.pickMembers)
        return;
    const auto name = hooks_.inputText(grouptext::kNewTitle, grouptext::kNamePrompt);
    if (!name)
        return;
    // When Add yields an index, the combo is refilled and moved to that group; otherwise the page
    // is left as it was.
    if (auto index = groups_->Add(*name, hooks_.pickMembers))
        FillGroups(*index);
}

void TUserOptForm::GrEditBtnClick()
{
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0 || !hooks_.pickMembers)
        return;
    // Names do not change here, so only the member list is refreshed.
    if (groups_->EditMembers(index, hooks_.pickMembers))
        GroupComboClick();
}

void TUserOptForm::GrDeleteBtnClick()
{
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0)
        return;
    // When Delete yields an index, the combo is refilled with that index selected.
    if (auto select = groups_->Delete(index, session_.Face()))
        FillGroups(*select);
}

void TUserOptForm::GrReNameBtnClick()
{
    const int index = GroupCombo->currentIndex();
    if (!groups_ || index < 0 || !hooks_.inputText)
        return;
    const auto name = hooks_.inputText(grouptext::kRenameTitle, grouptext::kNamePrompt);
    // A Cancel in the input box, or a Rename that returns false, leaves the page unchanged.
    if (name && groups_->Rename(index, *name))
        FillGroups(index);
}

// ---- Display page -----------------------------------------------------------------------------

void TUserOptForm::FillDisplayPage()
{
    display_ = std::make_unique<TBoardDisplayPage>();
    std::vector<std::string> server, shown;
    // A failure while reading the server's boards is reported and leaves the server list empty;
    // the shown list is still read, so the page opens with what could be got.
    try {
        if (hooks_.serverBoards)
            server = hooks_.serverBoards();
    } catch (const std::exception& e) {
        session_.Face().Fail(e.what());
    }
    if (hooks_.displayBoards)
        shown = hooks_.displayBoards();
    display_->Fill(shown, server);
    ShowDisplayLists();
}

void TUserOptForm::ShowDisplayLists()
{
    AllList->clear();
    SelectList->clear();
    for (const auto& name : display_->AllList())
        AllList->addItem(Q(name));
    for (const auto& name : display_->SelectList())
        SelectList->addItem(Q(name));
}

void TUserOptForm::WBAddBtnClick()
{
    if (!display_)
        return;
    AllList->hide();
    // The sorted selected rows and the current row go to the page model; the widget list is then
    // refilled from the model's two lists.
    display_->Add(SelectedRows(AllList), AllList->currentRow());
    ShowDisplayLists();
    AllList->show();
}

void TUserOptForm::WBDeleteBtnClick()
{
    if (!display_)
        return;
    display_->Remove(SelectedRows(SelectList), SelectList->currentRow());
    ShowDisplayLists();
}

void TUserOptForm::MoveDisplayItem(bool up)
{
    if (!display_)
        return;
    // The returned row is selected again only when it is non-negative, and focus goes back to the
    // list so that keyboard use continues there after a button press.
    const int current = SelectList->currentRow();
    const int now = up ? display_->MoveUp(current) : display_->MoveDown(current);
    ShowDisplayLists();
    if (now >= 0)
        SelectList->setCurrentRow(now);
    SelectList->setFocus();
}

// ---- Fonts ------------------------------------------------------------------------------------

void TUserOptForm::ShowFont(int n, const FontSetting& font)
{
    // n must lie in 0 to 2; std::array's operator[] does no range check.
    const auto i = static_cast<std::size_t>(n);
    FontNameEdit[i]->setText(Q(font.name));
    FontSizeEdit[i]->setText(QString::number(font.size));
    FontPanel[i]->setFont(ToQFont(font));
}

FontSetting TUserOptForm::ReadFont(int n) const
{
    const auto i = static_cast<std::size_t>(n);
    // Size, bold and italic come from the panel's font, which ShowFont set.
    FontSetting f = FromQFont(FontPanel[i]->font());
    // The name as shown (a font the system substitutes keeps the name chosen).
    f.name = S(FontNameEdit[i]->text());
    return f;
}

void TUserOptForm::FontBtnClick(int n)
{
    const auto i = static_cast<std::size_t>(n);
    if (!hooks_.chooseFont)
        return;
    // The dialog's choice goes through FromQFont and ShowFont, so the name edit, the size edit and
    // the panel all show the same font.
    if (auto font = hooks_.chooseFont(FontPanel[i]->font()))
        ShowFont(n, FromQFont(*font));
}

void TUserOptForm::FontSameBtnClick(int n)
{
    // Anything but OK leaves all three fonts as they are.
    if (session_.Face().Info(useropttext::kAllSameFont, Buttons::OkCancel) != Answer::Ok)
        return;
    // The fonts are read from the panels rather than from storage, so changes not yet saved on
    // this page are included.
    std::array<FontSetting, 3> fonts{ReadFont(0), ReadFont(1), ReadFont(2)};
    UserOptions::ApplySameFont(fonts, n);
    // The source font n is not redrawn; only the other two take ApplySameFont's result.
    for (int i = 0; i < 3; ++i)
        if (i != n)
            ShowFont(i, fonts[static_cast<std::size_t>(i)]);
}

// ---- OK ---------------------------------------------------------------------------------------

UserOptionValues TUserOptForm::Values() const
{
    // Reads each control that FormShow fills, into the same fields.
    UserOptionValues v;
    v.TimerReceive = TimerReceiveCheck->isChecked();
    v.ReceiveTime = S(ReceiveTimeEdit->Text());
    v.ReceiveDisp = ReceiveDispCheck->isChecked();
    v.TrayNotify = TrayNotifyCheck->isChecked();
    v.TimerBackup = TimerBackupCheck->isChecked();
    v.BackupTime = S(BackupTimeEdit->Text());
    v.RDBackup = S(RDBackupEdit->text());
    v.KeijiBackup = S(KeijiBackupEdit->text());
    v.StartHide = StartHideCheck->isChecked();
    v.StartReceive = StartReceiveCheck->isChecked();
    v.ReceiveLeaves = ReceiveLeavesCheck->isChecked();
    v.StopTime = S(StopTimeEdit->Text());
    v.TimerStopCheck = TimerStopCheck->isChecked();
    v.StopCheckTime = S(StopCheckTimeEdit->Text());
    v.StopCheckSelf = StopCheckSelfCheck->isChecked();
    // The signature file keeps Windows line breaks.
    v.Signature = S(SignatureEdit->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    v.ReadComment = S(ReadCommentEdit->text());
    v.FileCopy = FileCopyCheck->isChecked();
    v.FileCopyDir = S(FileCopyDirEdit->text());
    v.CreateDirSendTime = CreateDirSendTimeCheck->isChecked();
    v.SendTimeDirFmt = S(SendTimeDirFmtCombo->currentText());
    v.ShowFileCopyDialog = ShowFileCopyDialogCheck->isChecked();
    v.AllFileCopy = AllFileCopyCheck->isChecked();
    for (int n = 0; n < 3; ++n)
        v.Fonts[static_cast<std::size_t>(n)] = ReadFont(n);
    return v;
}

void TUserOptForm::OKBtnClick()
{
    const UserOptionValues v = Values();
    // When Check rejects the values, nothing is written and the dialog stays open.
    if (!Options().Check(v))
        return;
    // The groups are written first: when that fails nothing is stored and the dialog stays open,
    // so no setting is taken over while the groups are lost.
    if (groups_) {
        try {
            groups_->Save();
        } catch (const std::exception& e) {
            session_.Face().Fail(e.what());
            return;
        }
    }
    std::string signature;
    // Store fills signature as an output argument, and that string is what setSignature receives.
    UserOptions::Store(v, session_.Folders().User, signature);
    if (hooks_.setSignature)
        hooks_.setSignature(signature);
    // The display list is handed on only when the page model exists and the caller set the hook.
    if (display_ && hooks_.setDisplayBoards)
        hooks_.setDisplayBoards(display_->Result());
    // accept() leads to done with Accepted, so the groups just saved are not discarded.
    accept();
}

} // namespace rd
