#pragma once
// Another user's PC: its own program folder, sending circulars through the same server data
// folder as the client under test.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "store/DataFolders.h"

#include <memory>
#include <string>

namespace rd::test {

struct OtherClient {
    OtherClient(const std::string& home, const std::string& server, const std::string& id, const std::string& name)
        : folders(home)
    {
        ForceFolders(home);
        folders.SetServerDataPath(server);
        folders.SetLoginID(id);
        folders.PrepareLocalFolders(face);
        EnsureLocalCircularTables(folders);
        board = std::make_unique<TCircularBoard>(folders, face, name);
    }
    std::string Send(OutboxCircular c)
    {
        const std::string gbid = board->SaveToOutbox(c);
        board->SendOutbox(gbid);
        return gbid;
    }
    TDataFolders folders;
    ScriptedInteraction face;
    std::unique_ptr<TCircularBoard> board;
};

} // namespace rd::test
