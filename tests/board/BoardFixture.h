/*
 * Builds a throwaway office for the board tests inside a scratch folder: a server data folder, one
 * program folder per login id pointed at it, and helpers for the server's board files. Login wires
 * a Client together from folders, a scripted interaction, a display list, a FakeView and the
 * TBulletinBoard built over them, then refreshes the local copies and initialises the frame.
 * FakeView keeps its tabs as plain structs and passes text changes and tab switches on to the
 * board the way an editor's signals would. Tests can therefore both drive the board and inspect
 * what it put on screen.
 */
#pragma once
// A server data folder with its board folder and one program folder per client in a temporary
// directory; a board view that keeps its tabs in memory; helpers that read and write board files
// as Shift-JIS.
#include "board/BoardFiles.h"
#include "board/BulletinBoard.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "util/Codec.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rd::boardtest {

class FakeView : public BoardView {
public:
    struct Tab {
        std::string caption, text;
        bool readOnly = false;
        int scrolled = 0;
    };
    std::vector<Tab> tabs;
    int current = -1;
    bool visible = true;
    int repaints = 0;
    // Null until Login sets it; SetText then skips the notice, while Type and Select need it set.
    TBulletinBoard* board = nullptr; // receives MemoEditChange like the editor's signal

    void SetTabsVisible(bool v) override { visible = v; }
    bool TabsVisible() const override { return visible; }
    void ClearTabs() override { tabs.clear(), current = -1; }
    void AddTab(const std::string& caption) override
    {
        tabs.push_back({caption, "", false, 0});
        if (current < 0)
            current = 0;
    }
    // Both use vector::at, so an index out of range, including -1 for no tab, throws
    // std::out_of_range instead of reading past the vector.
    Tab& At(int t) { return tabs.at(static_cast<std::size_t>(t)); }
    const Tab& At(int t) const { return tabs.at(static_cast<std::size_t>(t)); }
    int CurrentTab() const override { return current; }
    void SetCaption(int t, const std::string& c) override { At(t).caption = c; }
    std::string Caption(int t) const override { return At(t).caption; }
    std::string Text(int t) const override { return At(t).text; }
    // The notice also goes out when the board loads a text itself, so the board has to tell its
    // own loads apart from typing.
    void SetText(int t, const std::string& text) override
    {
        At(t).text = text;
        if (board)
            board->MemoEditChange();
    }
    void SetReadOnly(int t, bool r) override { At(t).readOnly = r; }
    bool ReadOnly(int t) const override { return At(t).readOnly; }
    void ScrollDown(int t, int lines) override { At(t).scrolled = lines; }
    // Appends instead of replacing a selection, so inserted text always lands at the end of the
    // tab.
    void ReplaceSelection(int t, const std::string& text) override { At(t).text += text; }
    void Repaint() override { ++repaints; }
    void ShowEmptyHint(const std::string& text) override { emptyHint = text; }
    std::string emptyHint;

    // What a person does: types into the current tab, selects another tab.
    void Type(const std::string& text)
    {
        At(current).text += text;
        board->MemoEditChange();
    }
    void Select(int t)
    {
        // The board hears of the tab being left while current still names it, and of the new tab
        // only after current has moved.
        board->PageGroupChanging(current);
        current = t;
        board->PageGroupChange();
    }
};

// board is declared last, so it is destroyed before the folders, display list, interaction and
// view passed to its constructor.
struct Client {
    std::unique_ptr<TDataFolders> folders;
    ScriptedInteraction face;
    std::vector<std::string> display;
    FakeView view;
    std::unique_ptr<TBulletinBoard> board;
};

class BoardOffice {
public:
    BoardOffice()
    {
        server = scratch / "server/";
        TDataFolders::CreateServerDataFolder(server, std::nullopt);
    }

    std::unique_ptr<TDataFolders> Folders(const std::string& id)
    {
        auto f = std::make_unique<TDataFolders>(scratch / ("pc-" + id + "/"));
        f->SetServerDataPath(server);
        f->SetLoginID(id);
        ForceFolders(f->LocalBoardFolder());
        return f;
    }

    // A client with `display` as its display list, its frame built.
    Client& Login(const std::string& id, std::vector<std::string> display)
    {
        // Clients sit behind unique_ptr, so the reference returned here stays valid when later
        // logins grow the vector.
        clients.push_back(std::make_unique<Client>());
        Client& c = *clients.back();
        c.folders = Folders(id);
        c.display = std::move(display);
        c.board = std::make_unique<TBulletinBoard>(*c.folders, c.display, id + "さん", c.face, c.view);
        // Wired before the two calls below, so texts they load through SetText reach the board.
        c.view.board = c.board.get();
        c.board->RefreshLocalCopies();
        c.board->InitFrame();
        return c;
    }

    // For example, "お知らせ" gives <scratch>/server/掲示板/お知らせ.txt.
    std::string ServerFile(const std::string& name) const { return server + "掲示板/" + name + ".txt"; }
    void PutServer(const std::string& name, const std::string& utf8) const
    {
        WriteBoardUnderHold(ServerFile(name), Utf8ToCp932(utf8));
    }
    std::string ServerText(const std::string& name) const { return Cp932ToUtf8(ReadWholeFile(ServerFile(name))); }

    test::ScratchFolder scratch;
    std::string server;
    // Declared last and so destroyed first: every client and its board is gone before the scratch
    // folder object is destroyed.
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace rd::boardtest
