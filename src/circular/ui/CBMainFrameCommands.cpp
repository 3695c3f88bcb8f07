// The circular board frame's part in the main window: the commands it offers there (tool bar and
// menus), sending and receiving.
#include "circular/ui/CBMainFrame.h"

#include "circular/ui/CBSearchBar.h"
#include "circular/ui/HeaderListModel.h"
#include "util/Interaction.h"

#include <QAction>
#include <QLabel>

namespace rd {

void TCBMainFrame::SetCommand(MainCommand command, bool enabled)
{
    if (!main_)
        return;
    if (QAction* tool = main_->CircularToolAction(command))
        tool->setEnabled(enabled);
}

void TCBMainFrame::UpdateCommandState()
{
    ConnectHooks();
    CommandState state;
    try {
        state = shown_.Commands(SelectedGbid(), User());
    } catch (const std::exception&) {
        state = {};
    }
    struct Row {
        MainCommand command;
        QAction* popup;
        bool hooked;
        bool enabled;
    };
    const Row rows[] = {
        {MainCommand::Confirm, ReadOkMenuP, bool(hooks_.confirm), state.confirm},
        {MainCommand::ConfirmClear, ReadClearMenuP, bool(hooks_.clearConfirm), state.clearConfirm},
        {MainCommand::ReEdit, ReEditMenuP, bool(hooks_.reEdit), state.reEdit},
        {MainCommand::ChangeRoute, RouteChangeMenuP, bool(hooks_.routeChange), state.routeChange},
    };
    for (const Row& r : rows) {
        // A command not built yet stays disabled.
        r.popup->setEnabled(r.hooked && r.enabled);
        if (r.hooked)
            SetCommand(r.command, r.enabled);
    }
    DeleteMenuP->setEnabled(bool(hooks_.deleteSelected));
}

void TCBMainFrame::AttachTo(CommandHost& main)
{
    main_ = &main;
    main.ConnectCommand(MainCommand::SendReceive, [this] { SendReceiveCommand(); });
    main.ConnectCommand(MainCommand::SendOutbox, [this] { SendOutboxCommand(); });
    main.ConnectCommand(MainCommand::Receive, [this] { RunCommand([this] { main_->ReceiveNow(); }); });
    main.SetReceiveNow([this] { return ReceiveNow(); });
    main.AddCircularToolWidget(searchBar_->Field());
    ConnectHooks();
    main.SetCircularPanel(this); // builds the folders (InitFolders)
    // What a kill left of a confirmation or route change is finished at start, not only at the
    // next receive.
    board_.FinishPendingPushes();
    UpdateCommandState();
}

void TCBMainFrame::ConnectHooks()
{
    // Commands built elsewhere are offered once their entry point is set, also when it is set
    // after the frame joined the main window.
    if (!main_)
        return;
    const std::pair<MainCommand, std::function<void()>> hooked[] = {
        {MainCommand::NewBroadcast,
         hooks_.newCircular ? std::function<void()>([this] { hooks_.newCircular(false); }) : nullptr},
        {MainCommand::NewSequential,
         hooks_.newCircular ? std::function<void()>([this] { hooks_.newCircular(true); }) : nullptr},
        {MainCommand::ReEdit, hooks_.reEdit ? std::function<void()>([this] { hooks_.reEdit(); }) : nullptr},
        {MainCommand::Confirm, hooks_.confirm ? std::function<void()>([this] { hooks_.confirm(); }) : nullptr},
        {MainCommand::ConfirmClear,
         hooks_.clearConfirm ? std::function<void()>([this] { hooks_.clearConfirm(); }) : nullptr},
        {MainCommand::ChangeRoute,
         hooks_.routeChange ? std::function<void()>([this] { hooks_.routeChange(); }) : nullptr},
        {MainCommand::Delete,
         hooks_.deleteSelected ? std::function<void()>([this] { hooks_.deleteSelected(); }) : nullptr},
    };
    for (const auto& [command, hook] : hooked) {
        if (!hook || connected_.count(command))
            continue;
        connected_.insert(command);
        main_->ConnectCommand(command, [this, run = hook] { RunCommand(run); });
    }
}

void TCBMainFrame::RunCommand(const std::function<void()>& work)
{
    // What the core did not report itself ends the command with its own text.
    try {
        work();
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

int TCBMainFrame::ReceiveNow()
{
    BusyCursor busy(face_);
    return Receive();
}

int TCBMainFrame::Receive()
{
    // Receiving many circulars takes a while on this thread: say so until the list shows them.
    const QString before = StatusPanel1->text();
    StatusText(kReceivingText);
    const int taken = board_.ReceiveCirculars();
    if (StatusPanel1->text() == QString::fromUtf8(kReceivingText))
        StatusPanel1->setText(before);
    StatusText(ReceivedText(taken));
    if (taken > 0 && SelectedGbid().empty())
        ScrollToNewest(); // nobody reads another one: the newcomers are in view
    return taken;
}

std::string TCBMainFrame::ReceivedText(int taken)
{
    return taken > 0 ? "新着の回覧板が" + std::to_string(taken) + "件あります。" : std::string(kNoNewCircularsText);
}

void TCBMainFrame::SendReceiveCommand()
{
    RunCommand([this] {
        BusyCursor busy(face_);
        board_.SendOutbox();
        Receive();
    });
}

void TCBMainFrame::SendOutboxCommand()
{
    RunCommand([this] {
        BusyCursor busy(face_);
        board_.SendOutbox();
    });
}

void TCBMainFrame::EnableButton(BoardButton button, bool enabled)
{
    if (!main_)
        return;
    // The toolbar buttons; the menu cannot be reached while the command holds the thread.
    switch (button) {
    case BoardButton::SendReceive:
        SetCommand(MainCommand::SendReceive, enabled);
        break;
    case BoardButton::SendOutbox:
        SetCommand(MainCommand::SendOutbox, enabled);
        break;
    case BoardButton::Receive:
        SetCommand(MainCommand::Receive, enabled);
        break;
    }
}

} // namespace rd
