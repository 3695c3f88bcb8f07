#pragma once
// The window's side of confirming, forwarding, route changes and deleting: the dialogs that
// answer the core's questions, and the circular board frame's commands connected to the core.
#include "circular/Confirm.h"

#include <QObject>

#include <memory>

class QWidget;

namespace rd {

class Interaction;
class TCBMainFrame;
class TCBRouteChangeForm;
class TGBDM;
class TReadCheckForm;
class TSelectSectionForm;

class TCircularCommandsUi : public QObject, public CircularPrompts {
    Q_OBJECT
public:
    TCircularCommandsUi(TCBMainFrame& frame, TGBDM& session, Interaction& face);
    ~TCircularCommandsUi() override;

    // CircularPrompts
    bool ReadCheck(ReadCheckRequest& request) override;
    bool AskForward(const std::string& name) override;
    bool RouteChange(TRouteChange& route) override;

    TCircularCommands& Commands() { return commands_; }
    // The dialogs, created on first use and kept.
    TReadCheckForm& ReadCheckForm();
    TCBRouteChangeForm& RouteChangeForm();
    TSelectSectionForm& Picker();

private:
    TCBMainFrame& frame_;
    TGBDM& session_;
    Interaction& face_;
    TCircularCommands commands_;
    TReadCheckForm* readCheck_ = nullptr;
    TCBRouteChangeForm* routeChange_ = nullptr;
    TSelectSectionForm* picker_ = nullptr;
};

// Connects the frame's confirm, clear, route change and delete commands; the object lives as
// long as the frame.
TCircularCommandsUi* InstallCircularCommands(TCBMainFrame& frame, TGBDM& session, Interaction& face);

// The forwarding question: "送 付" (default) and "ルート変更" (also Esc), without title bar
// buttons. Exposed for tests, which answer it from a timer.
bool AskForwardBox(QWidget* parent, const std::string& name);

} // namespace rd
