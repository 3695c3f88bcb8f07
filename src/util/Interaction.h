#pragma once
// How the core talks to the person: message boxes with their texts, kinds and buttons, the status
// text and the busy cursor. The GUI implements it with Qt, tests with ScriptedInteraction, the
// command-line client without asking anyone.
#include <deque>
#include <string>
#include <vector>

namespace rd {

enum class MessageKind { Information, Warning, Error, Confirmation };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

class Interaction {
public:
    virtual ~Interaction() = default;

    // A modal message box; returns the button the person chose.
    virtual Answer Message(MessageKind kind, const std::string& text, Buttons buttons = Buttons::Ok) = 0;
    // The status bar text of the window that runs the command (empty clears it).
    virtual void Status(const std::string& text) {}
    // The hourglass cursor on (nested calls count) or off.
    virtual void SetBusy(bool busy) {}
    // Lets pending window messages run during long work.
    virtual void ProcessEvents() {}

    Answer Info(const std::string& text, Buttons b = Buttons::Ok) { return Message(MessageKind::Information, text, b); }
    Answer Fail(const std::string& text) { return Message(MessageKind::Error, text, Buttons::Ok); }
    Answer Ask(const std::string& text, Buttons b = Buttons::YesNo)
    {
        return Message(MessageKind::Confirmation, text, b);
    }
};

// Shows the busy cursor for its lifetime, also when the command ends with an error.
class BusyCursor {
public:
    explicit BusyCursor(Interaction& face) : face_(face) { face_.SetBusy(true); }
    ~BusyCursor() { face_.SetBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Interaction& face_;
};

// Records every message and status text; answers questions from a queue (default: the first
// button of the box: Ok or Yes).
class ScriptedInteraction : public Interaction {
public:
    struct Shown {
        MessageKind kind;
        std::string text;
        Buttons buttons;
    };

    Answer Message(MessageKind kind, const std::string& text, Buttons buttons) override;
    void Status(const std::string& text) override { statuses.push_back(text); }
    void SetBusy(bool busy) override { busyDepth += busy ? 1 : -1; }

    void QueueAnswer(Answer a) { answers.push_back(a); }
    std::vector<std::string> Texts() const;
    bool Saw(const std::string& text) const;

    std::vector<Shown> shown;
    std::vector<std::string> statuses;
    std::deque<Answer> answers;
    int busyDepth = 0;
};

// Answers without asking: Ok/Yes to every box, and keeps the last error text for the caller
// (the command-line client prints it).
class SilentInteraction : public Interaction {
public:
    Answer Message(MessageKind kind, const std::string& text, Buttons buttons) override;
    std::vector<std::string> errors;   // error boxes, in order
    std::vector<std::string> messages; // every box, in order
};

} // namespace rd
