/*
 * Connects the circular board frame to the core's circular commands and answers the core's prompts
 * with dialogs. The constructor gives TCircularCommands the frame's board and shown folder, with
 * itself as the prompts object. It applies the session's admin rights to both the commands and the
 * board, then fills the frame's command hooks. Each hook runs one command on the current selection
 * and then refreshes the frame's command state. The read check, route change and section picker
 * dialogs are created on first use, parented to the main window and reused. The route change form
 * reaches the read check and the picker through callbacks set when it is created.
 */
#include "circular/ui/CircularCommandsUi.h"

#include "circular/ui/CBMainFrame.h"
#include "circular/ui/ReadCheckForm.h"
#include "circular/ui/RouteChangeForm.h"
#include "circular/ui/SelectSectionForm.h"
#include "store/Session.h"
#include "util/Interaction.h"
#include "util/ui/QtText.h"

#include <QMessageBox>
#include <QPushButton>

namespace rd {

// The answer is true only when the send button was clicked; since Esc is mapped to the route
// button and the title bar has no close button, every other way out answers false.
bool AskForwardBox(QWidget* parent, const std::string& name)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("AskForwardToNext"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Relaydesk"));
    box.setText(Q(ForwardQuestion(name)));
    // No title bar buttons: the question is left only through one of its two answers.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QPushButton* send = box.addButton(QStringLiteral("送 付"), QMessageBox::YesRole);
    send->setObjectName(QStringLiteral("SendButton"));
    QPushButton* route = box.addButton(QStringLiteral("ルート変更"), QMessageBox::NoRole);
    route->setObjectName(QStringLiteral("RouteButton"));
    box.setDefaultButton(send);
    box.setEscapeButton(route);
    box.exec();
    return box.clickedButton() == send;
}

// commands_ is built with *this as its prompts before the body runs; the QObject parent is the
// frame, so Qt deletes this object with the frame.
TCircularCommandsUi::TCircularCommandsUi(TCBMainFrame& frame, TGBDM& session, Interaction& face)
    : QObject(&frame), frame_(frame), session_(session), face_(face), commands_(frame.Board(), frame.Shown(), *this)
{
    commands_.SetAdminRights(session.HasAdminRights());
    frame.Board().SetOfferLockRemoval(session.HasAdminRights());
    auto& hooks = frame.CommandHooks();
    // Each hook captures this, so a hook is usable only while this object exists, which the
    // frame's ownership ties to the frame's own lifetime.
    hooks.confirm = [this] {
        commands_.ConfirmCircular(frame_.SelectedGbid(), ConfirmMode::Confirm);
        frame_.UpdateCommandState();
    };
    hooks.clearConfirm = [this] {
        commands_.ConfirmCircular(frame_.SelectedGbid(), ConfirmMode::Clear);
        frame_.UpdateCommandState();
    };
    hooks.routeChange = [this] {
        commands_.ChangeRoute(frame_.SelectedGbid());
        frame_.UpdateCommandState();
    };
    hooks.deleteSelected = [this] {
        commands_.DeleteSelected(frame_.SelectedGbids());
        frame_.UpdateCommandState();
    };
    // The first refresh makes the frame's commands reflect the starting selection and the admin
    // rights set above.
    frame.UpdateCommandState();
}

TCircularCommandsUi::~TCircularCommandsUi() = default;

TReadCheckForm& TCircularCommandsUi::ReadCheckForm()
{
    // Each form is parented to the frame's window, so Qt deletes it with the window; the raw
    // pointers here are never deleted by this class.
    if (!readCheck_)
        readCheck_ = new TReadCheckForm(frame_.window());
    return *readCheck_;
}

TSelectSectionForm& TCircularCommandsUi::Picker()
{
    if (!picker_)
        picker_ = new TSelectSectionForm(session_, face_, frame_.window());
    return *picker_;
}

TCBRouteChangeForm& TCircularCommandsUi::RouteChangeForm()
{
    if (!routeChange_) {
        routeChange_ = new TCBRouteChangeForm(frame_.window());
        routeChange_->runReadCheck = [this](ReadCheckRequest& r) { return ReadCheck(r); };
        // The picker is shared through Picker(), so every setting the route change relies on is
        // applied again before each exec; on cancel it returns false and leaves list untouched.
        routeChange_->runPicker = [this](const TRouteChange::PickerSetup& setup, std::vector<TSectionModel>& list) {
            TSelectSectionForm& picker = Picker();
            picker.SetDispGroup(true);
            picker.SetSelectedList(setup.list);
            picker.SetSeqOkIndex(setup.seqOkIndex);
            picker.SetDeleteOkIndex(setup.deleteOkIndex);
            picker.SetSameUserMode(true);
            if (picker.exec() != QDialog::Accepted)
                return false;
            list = picker.SelectedList();
            return true;
        };
    }
    return *routeChange_;
}

bool TCircularCommandsUi::ReadCheck(ReadCheckRequest& request)
{
    TReadCheckForm& form = ReadCheckForm();
    // The read comment is set on every run, so a changed user setting shows the next time the form
    // opens.
    form.SetReadComment(Q(session_.Folders().User.ReadComment));
    return form.Run(request);
}

bool TCircularCommandsUi::AskForward(const std::string& name)
{
    return AskForwardBox(frame_.window(), name);
}

bool TCircularCommandsUi::RouteChange(TRouteChange& route)
{
    return RouteChangeForm().Run(route);
}

TCircularCommandsUi* InstallCircularCommands(TCBMainFrame& frame, TGBDM& session, Interaction& face)
{
    return new TCircularCommandsUi(frame, session, face);
}

} // namespace rd
