#pragma once
// The person-facing interface on Qt: message boxes with the caption "Relaydesk" (the core's
// "\r\n" shown as line breaks), the hourglass cursor, pending events. Status texts go to the
// status sink when one is set.
#include "util/Interaction.h"

#include <QString>

#include <functional>

namespace rd {

class QtInteraction : public Interaction {
public:
    Answer Message(MessageKind kind, const std::string& text, Buttons buttons = Buttons::Ok) override;
    void Status(const std::string& text) override;
    void SetBusy(bool busy) override;
    void ProcessEvents() override;

    void SetStatusSink(std::function<void(const QString&)> sink) { statusSink_ = std::move(sink); }
    // Restores the normal cursor whatever was left on (the start-up does this once).
    void RestoreCursor();

private:
    std::function<void(const QString&)> statusSink_;
    int busyDepth_ = 0;
};

} // namespace rd
