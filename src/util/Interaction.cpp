/*
 * Two Interaction implementations that never show a window: ScriptedInteraction records each box
 * and answers from a queue, SilentInteraction keeps every text and the error texts. When no answer
 * is queued, both return the box's first button.
 */
#include "util/Interaction.h"

#include <algorithm>

namespace rd {

namespace {
// Ok and OkCancel give Ok; YesNo and YesNoCancel give Yes.
Answer FirstButton(Buttons b)
{
    return (b == Buttons::Ok || b == Buttons::OkCancel) ? Answer::Ok : Answer::Yes;
}
} // namespace

Answer ScriptedInteraction::Message(MessageKind kind, const std::string& text, Buttons buttons)
{
    shown.push_back({kind, text, buttons});
    if (answers.empty())
        return FirstButton(buttons);
    // A queued answer is returned as it is, even when the box has no such button.
    Answer a = answers.front();
    answers.pop_front();
    return a;
}

std::vector<std::string> ScriptedInteraction::Texts() const
{
    std::vector<std::string> out;
    for (const auto& s : shown)
        out.push_back(s.text);
    return out;
}

bool ScriptedInteraction::Saw(const std::string& text) const
{
    return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.text == text; });
}

Answer SilentInteraction::Message(MessageKind kind, const std::string& text, Buttons buttons)
{
    messages.push_back(text);
    if (kind == MessageKind::Error)
        errors.push_back(text);
    return FirstButton(buttons);
}

} // namespace rd
