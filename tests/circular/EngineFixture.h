#pragma once
// An office in a temporary directory: one server data folder (templates, 回覧板, 掲示板 and a
// user table) and one program folder per client, a fixed clock that moves on when the code
// sleeps, and readers that turn table files into plain rows for comparing.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Clock.h"
#include "util/Error.h"
#include "util/Interaction.h"
#include "util/Text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rd::enginetest {

using Row = std::map<std::string, std::string>;

struct UserSpec {
    std::string id;
    std::string name;
    bool admin = false;
};

// A fixed local time that advances only when the code sleeps (and by hand).
class FakeClock {
public:
    FakeClock()
    {
        Clock::SetNowSource([this] { return Now(); });
        Clock::SetSleeper([this](std::chrono::milliseconds ms) { elapsedMs_ += ms.count(); });
    }
    ~FakeClock()
    {
        Clock::SetNowSource({});
        Clock::SetSleeper({});
    }
    void Advance(int seconds) { elapsedMs_ += 1000LL * seconds; }
    void Reset() { elapsedMs_ = 0; }
    long long ElapsedMs() const { return elapsedMs_; }
    void SetElapsedMs(long long ms) { elapsedMs_ = ms; }
    LocalDateTime Now() const
    {
        long long s = elapsedMs_ / 1000;
        LocalDateTime t{2024, 5, 1, 9, 0, 0};
        t.second = static_cast<int>(s % 60);
        t.minute = static_cast<int>((s / 60) % 60);
        t.hour = 9 + static_cast<int>(s / 3600);
        return t;
    }

private:
    long long elapsedMs_ = 0;
};

// File operations without fsync: these tests check what lands in which file, not durability
// across a power cut, and a synced disk makes every step cost milliseconds.
class QuickOps : public FileOps {
public:
    int Sync(int) override { return 0; }
};

// Fails (errno EIO) or ends the process at the n-th write, sync, rename or removal; a failing write first
// writes a few bytes, leaving a torn file behind.
class QuickFaultyOps : public QuickOps {
public:
    enum class Kind { Write, Sync, Rename, Unlink };
    static constexpr int kStoppedExitCode = 86;
    QuickFaultyOps(Kind kind, int nth, bool stop) : kind_(kind), nth_(nth), stop_(stop) {}
    int Count() const { return count_; }

    ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t offset) override
    {
        if (Hit(Kind::Write)) {
            FileOps::PWrite(fd, buf, n < 7 ? n : 7, offset);
            return Fail();
        }
        return FileOps::PWrite(fd, buf, n, offset);
    }
    int Sync(int fd) override { return Hit(Kind::Sync) ? Fail() : QuickOps::Sync(fd); }
    int Rename(const std::string& from, const std::string& to) override
    {
        return Hit(Kind::Rename) ? Fail() : FileOps::Rename(from, to);
    }
    int Unlink(const std::string& path) override { return Hit(Kind::Unlink) ? Fail() : FileOps::Unlink(path); }

private:
    bool Hit(Kind k) { return k == kind_ && ++count_ == nth_; }
    int Fail()
    {
        if (stop_)
            ::_exit(kStoppedExitCode);
        errno = EIO;
        return -1;
    }
    Kind kind_;
    int nth_;
    bool stop_;
    int count_ = 0;
};

class RecordingListener : public CircularBoardListener {
public:
    void StatusText(const std::string& text) override { statuses.push_back(text); }
    void EnableButton(BoardButton button, bool enabled) override { buttons.emplace_back(button, enabled); }
    void RecountFolder(const std::string& folder) override { recounted.push_back(folder); }
    void RefreshFolder(const std::string& folder) override { refreshed.push_back(folder); }
    void RefreshShownFolder() override { ++shownRefreshes; }
    std::vector<std::string> statuses, recounted, refreshed;
    std::vector<std::pair<BoardButton, bool>> buttons;
    int shownRefreshes = 0;
};

struct Client {
    std::unique_ptr<TDataFolders> folders;
    ScriptedInteraction face;
    RecordingListener listener;
    std::unique_ptr<TCircularBoard> board;
};

inline std::vector<Row> ReadRows(const std::string& path)
{
    std::vector<Row> rows;
    if (!std::filesystem::exists(path))
        return rows;
    TMemTable t;
    TFileDataSet(t).LoadPlain(path);
    for (t.First(); !t.Eof(); t.Next()) {
        Row row;
        for (int i = 0; i < t.FieldCount(); ++i) {
            TField f = t.Fields(i);
            std::string v = f.DataType() == FieldType::Boolean ? (f.IsNull()      ? ""
                                                                  : f.AsBoolean() ? "1"
                                                                                  : "0")
                                                               : f.AsString();
            row[f.FieldName()] = v;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A file's bytes as they are on disk (empty when it is missing).
inline std::string FileContent(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Column(const std::vector<Row>& rows, const std::string& field)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.at(field));
    return out;
}

// Quick file operations, a fixed clock and a short hold time-out for the test's lifetime.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() { SetHoldRetrySeconds(2); }
    ~EngineTest() override { SetHoldRetrySeconds(30); }
    QuickOps quickOps;
    ScopedFileOps scopedOps{quickOps};
    FakeClock clock;
};

class Office {
public:
    explicit Office(const std::vector<UserSpec>& users)
    {
        NewRoot();
        TDataFolders::CreateServerDataFolder(server, std::nullopt);
        TMemTable t;
        TFileDataSet set(t);
        set.LoadPlain(server + schema::kUser);
        auto section = [&](const std::string& path) {
            if (t.Locate(field::kSectionPath, {Variant(path)}, false))
                return;
            t.Append();
            t.FieldByName(field::kSectionPath).SetAsString(path);
            t.Post();
        };
        section("会社/");
        section("会社/総務部/");
        for (const auto& u : users) {
            t.Append();
            t.FieldByName(field::kSectionPath).SetAsString("会社/総務部/" + u.name + "/");
            t.FieldByName(field::kUserID).SetAsString(u.id);
            t.FieldByName(field::kUserName).SetAsString(u.name);
            t.FieldByName(field::kAdminFlg).SetAsBoolean(u.admin);
            t.Post();
            names[u.id] = u.name;
        }
        set.SavePlain();
    }
    // A copy of every file of `from` (server and program folders) in a new temporary folder,
    // with no client logged in yet: repeating a command from one prepared state is cheap.
    Office(const Office& from, bool /*copy*/) : names(from.names)
    {
        NewRoot();
        std::filesystem::copy(from.root, root, std::filesystem::copy_options::recursive);
    }
    ~Office() { std::filesystem::remove_all(root); }
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    // The client of `id` on its own PC (program folder), logged in and with its local tables.
    Client& Login(const std::string& id)
    {
        auto& slot = clients[id];
        if (slot)
            return *slot;
        slot = std::make_unique<Client>();
        Client& c = *slot;
        c.folders = std::make_unique<TDataFolders>(root + "pc-" + id + "/");
        c.folders->SetServerDataPath(server);
        c.folders->SetLoginID(id);
        EXPECT_TRUE(c.folders->PrepareLocalFolders(c.face));
        EnsureLocalCircularTables(*c.folders);
        c.board = std::make_unique<TCircularBoard>(*c.folders, c.face, names[id]);
        c.board->SetListener(&c.listener);
        return c;
    }

    std::string Box(const std::string& id, const char* table) const { return server + "回覧板/" + id + "/" + table; }
    std::vector<Row> BoxRows(const std::string& id, const char* table) const { return ReadRows(Box(id, table)); }
    bool BoxEmpty(const std::string& id) const
    {
        for (const auto& t : UserBoxTables())
            if (!ReadRows(server + "回覧板/" + id + "/" + t).empty())
                return false;
        return true;
    }
    std::string Local(const std::string& id, const std::string& folder, const char* table) const
    {
        std::string base = root + "pc-" + id + "/data/" + id + "/回覧板/";
        return folder.empty() ? base + table : base + folder + "/" + table;
    }
    std::vector<Row> LocalRows(const std::string& id, const std::string& folder, const char* table) const
    {
        return ReadRows(Local(id, folder, table));
    }
    std::vector<std::string> FolderGbids(const std::string& id, const std::string& folder) const
    {
        return Column(LocalRows(id, folder, schema::kHeader), field::kGbid);
    }

    // Saves and sends a circular from `author`; returns its gbid (empty on failure).
    std::string Send(const std::string& author, bool sequential, const std::vector<std::string>& to,
                     const std::vector<std::string>& files = {}, const std::string& subject = "件名")
    {
        Client& c = Login(author);
        OutboxCircular circular;
        circular.workFlowFlg = sequential;
        for (const auto& id : to)
            circular.recipients.push_back({id, names[id]});
        circular.subject = subject;
        circular.remark = "本文";
        circular.attachments = files;
        std::string gbid = c.board->SaveToOutbox(circular);
        if (gbid.empty() || !c.board->SendOutbox(gbid))
            return {};
        return gbid;
    }

    // What confirming does on `id`'s PC (the own delivered, unconfirmed record gets a comment and
    // a date and is pushed to every participant), then forwarding a sequential circular to its
    // next recipient when nobody after him has had it.
    void ConfirmAndForward(const std::string& id, const std::string& gbid,
                           const std::string& folder = folder::kUnconfirmed)
    {
        Client& c = Login(id);
        TMemTable header, addFile, recipients, bcc;
        TFileDataSet(header).LoadPlain(Local(id, folder, schema::kHeader));
        TFileDataSet(addFile).LoadPlain(Local(id, folder, schema::kAddFile));
        TFileDataSet(recipients).LoadPlain(Local(id, "", schema::kSendUser));
        TFileDataSet(bcc).LoadPlain(Local(id, "", schema::kSendUserBcc));
        for (auto [detail, order] : {std::pair{&addFile, "gbid"}, {&recipients, "gbid;SendSeq"}, {&bcc, "gbid"}}) {
            detail->SetIndexFieldNames(order);
            detail->SetMasterSource(&header);
            detail->SetMasterFields(field::kGbid);
        }
        ASSERT_TRUE(header.Locate(field::kGbid, {Variant(gbid)}, true));
        bool found = false;
        for (recipients.First(); !recipients.Eof(); recipients.Next()) {
            found = SameTextIgnoringCase(recipients.FieldByName(field::kSendUserID).AsString(), id) &&
                    recipients.FieldByName(field::kKairanFlg).AsBoolean() &&
                    recipients.FieldByName(field::kCheckDate).AsString().empty();
            if (found)
                break;
        }
        ASSERT_TRUE(found);
        recipients.Edit();
        recipients.FieldByName(field::kComment).SetAsString("確認しました。");
        recipients.FieldByName(field::kCheckDate).SetAsString(NowText());
        recipients.Post();
        c.board->PushRecipientRecords(header, recipients, true, bcc);
        TFileDataSet(recipients).SavePlain();
        if (header.FieldByName(field::kWorkFlowFlg).AsBoolean() && TCircularBoard::FindNextRecipient(recipients) == 1)
            c.board->ForwardSelected(header, addFile, bcc, recipients, true);
        for (TMemTable* detail : {&addFile, &recipients, &bcc})
            detail->SetMasterSource(nullptr);
        c.board->UpdateCirculationState({gbid});
    }

    std::string root, server;
    std::map<std::string, std::string> names;

private:
    void NewRoot()
    {
        static int counter = 0;
        root = std::filesystem::temp_directory_path().string() + "/rd-engine-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + "/";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        server = root + "server/";
    }

public:
    std::map<std::string, std::unique_ptr<Client>> clients;
};

} // namespace rd::enginetest
