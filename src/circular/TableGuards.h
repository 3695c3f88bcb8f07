#pragma once
// Small scope guards shared by the circular board's operations.
#include "circular/CircularBoard.h"
#include "store/Table.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace rd {

// Links a detail table to its master by gbid for the lifetime of the guard.
class DetailLink {
public:
    DetailLink(TMemTable& detail, TMemTable& master, const std::string& order) : detail_(detail)
    {
        detail_.SetIndexFieldNames(order);
        detail_.SetMasterSource(&master);
        detail_.SetMasterFields("gbid");
    }
    ~DetailLink() { detail_.SetMasterSource(nullptr); }
    DetailLink(const DetailLink&) = delete;
    DetailLink& operator=(const DetailLink&) = delete;

private:
    TMemTable& detail_;
};

// Keeps a table's position across an operation that walks it.
class KeepPosition {
public:
    explicit KeepPosition(TMemTable& table) : table_(table), mark_(table.GetBookmark()) {}
    ~KeepPosition()
    {
        if (mark_)
            table_.GotoBookmark(mark_);
    }
    KeepPosition(const KeepPosition&) = delete;
    KeepPosition& operator=(const KeepPosition&) = delete;

private:
    TMemTable& table_;
    Bookmark mark_;
};

// Disables main window buttons for the lifetime of the guard; at its end enables them again and
// clears the status text.
class ButtonsOff {
public:
    ButtonsOff(CircularBoardListener& listener, std::initializer_list<BoardButton> buttons)
        : listener_(listener), buttons_(buttons)
    {
        for (BoardButton b : buttons_)
            listener_.EnableButton(b, false);
    }
    ~ButtonsOff()
    {
        for (BoardButton b : buttons_)
            listener_.EnableButton(b, true);
    }
    ButtonsOff(const ButtonsOff&) = delete;
    ButtonsOff& operator=(const ButtonsOff&) = delete;

private:
    CircularBoardListener& listener_;
    std::vector<BoardButton> buttons_;
};

} // namespace rd
