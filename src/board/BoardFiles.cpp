#include "board/BoardFiles.h"

#include "store/FileOps.h"
#include "store/TableFile.h"
#include "util/Codec.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"
#include "util/GuardedFiles.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {

namespace {
constexpr std::size_t kMaxBoardNameBytes = 200; // name + ".txt.journal" stays a valid file name
// A journal of the whole text, as older saves wrote it, and one of the text from the first byte
// that changes (the bytes before it stay in the file through the save).
constexpr char kJournalMagic[8] = {'R', 'D', 'B', 'J', '\r', '\n', '\x1a', '\n'};
constexpr char kTailJournalMagic[8] = {'R', 'D', 'B', 'K', '\r', '\n', '\x1a', '\n'};

std::string SysText()
{
    return FailureReason(); // names a link or a FIFO the guard refused
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            Ops().Close(fd);
    }
};

void Put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t Get64(std::string_view in)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
    return v;
}

// What a journal holds: the new text from `offset` on; the file's bytes before it are kept.
struct JournalTail {
    std::uint64_t offset = 0;
    std::string content;
};

// magic | u64 offset | u64 length | content | u64 checksum of everything before it
std::string JournalImage(std::uint64_t offset, std::string_view content)
{
    std::string image;
    image.reserve(sizeof kTailJournalMagic + 24 + content.size());
    image.append(kTailJournalMagic, sizeof kTailJournalMagic);
    Put64(image, offset);
    Put64(image, content.size());
    image.append(content);
    Put64(image, tablefile::Checksum(image));
    return image;
}

// Also the older whole-text form: magic | u64 length | content | u64 checksum.
std::optional<JournalTail> JournalContent(std::string_view image)
{
    const std::string_view magic = image.substr(0, std::min<std::size_t>(image.size(), 8));
    const bool tail = magic == std::string_view(kTailJournalMagic, 8);
    if (!tail && magic != std::string_view(kJournalMagic, 8))
        return std::nullopt;
    const std::size_t head = 8 + (tail ? 16 : 8);
    if (image.size() < head + 8)
        return std::nullopt;
    const std::uint64_t length = Get64(image.substr(head - 8));
    if (length != image.size() - head - 8)
        return std::nullopt;
    if (Get64(image.substr(image.size() - 8)) != tablefile::Checksum(image.substr(0, image.size() - 8)))
        return std::nullopt;
    return JournalTail{tail ? Get64(image.substr(8)) : 0, std::string(image.substr(head, length))};
}

// The journal's content when a valid one lies beside `path`.
std::optional<JournalTail> ValidJournal(const std::string& path, bool& exists)
{
    exists = false;
    int jfd = Ops().Open(BoardJournalPath(path), O_RDONLY);
    if (jfd < 0)
        return std::nullopt;
    exists = true;
    FdCloser closer{jfd};
    std::string image;
    if (!ReadWhole(jfd, image))
        return std::nullopt;
    return JournalContent(image);
}

// Writes `bytes` over the file from `offset` on, cuts it there and syncs.
bool WriteTail(int fd, std::uint64_t offset, std::string_view bytes)
{
    const auto end = static_cast<off_t>(offset + bytes.size());
    return WriteWhole(fd, bytes, static_cast<off_t>(offset)) && Ops().Truncate(fd, end) == 0 && Ops().Sync(fd) == 0;
}

// The text a valid journal makes of the file's bytes.
std::string Applied(const std::string& file, const JournalTail& j)
{
    return file.substr(0, std::min<std::size_t>(file.size(), j.offset)) + j.content;
}

// Syncs the file `fd` and the folder entry of its `path`; false with errno set when either failed.
// Both must be on disk before the board is touched, in no order between them: the two syncs run at
// once, which costs one wait of the disk instead of two.
bool SyncWithFolder(int fd, const std::string& path)
{
    std::future<int> folder;
    try {
        folder =
            std::async(std::launch::async, [&path] { return SyncFolderOf(path) ? 0 : (errno != 0 ? errno : EIO); });
    } catch (const std::system_error&) { // no thread to be had: one after the other
        return Ops().Sync(fd) == 0 && SyncFolderOf(path);
    }
    const bool synced = Ops().Sync(fd) == 0;
    const int e = errno;
    const int folderError = folder.get();
    errno = synced ? folderError : e;
    return synced && folderError == 0;
}

// How many bytes `a` and `b` begin with alike; whole blocks are compared first.
std::size_t CommonPrefix(std::string_view a, std::string_view b)
{
    constexpr std::size_t kBlock = 4096;
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t at = 0;
    while (at + kBlock <= common && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0)
        at += kBlock;
    while (at < common && a[at] == b[at])
        ++at;
    return at;
}

bool IsForbiddenByte(unsigned char c)
{
    if (c < 0x20 || c == 0x7F)
        return true;
    return std::strchr("/\\:*?\"<>|.$`", c) != nullptr && c != 0;
}
} // namespace

// ---- names and paths ----

std::optional<std::string> BoardNameProblem(std::string_view name)
{
    if (TrimWide(name).empty())
        return std::string("掲示板名を入力してください。");
    for (char c : name)
        if (IsForbiddenByte(static_cast<unsigned char>(c)))
            return std::string("掲示板名に使用できない文字が含まれています。\r\n"
                               "（\\ / : * ? \" < > | . $ ` と改行などの制御文字は使用できません）");
    // Stray bytes that are no UTF-8 character, and U+0080..U+009F control characters.
    std::string sjis;
    if (!HasCp932Form(name))
        return std::string("掲示板名にShift-JISで表せない文字が含まれています。");
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (static_cast<unsigned char>(name[i]) == 0xC2 && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F)
            return std::string("掲示板名に使用できない文字が含まれています。");
    if (name.size() > kMaxBoardNameBytes)
        return std::string("掲示板名が長すぎます。");
    return std::nullopt;
}

bool IsValidBoardName(std::string_view name)
{
    return !BoardNameProblem(name).has_value();
}

std::string BoardNameOf(std::string_view fileName)
{
    return std::string(fileName.substr(0, fileName.find('.')));
}

std::string BoardPath(const std::string& folder, const std::string& name, const std::string& extension)
{
    if (auto problem = BoardNameProblem(name))
        throw Error(*problem);
    return WithTrailingSeparator(folder) + name + extension;
}

std::string ServerBoardPath(const TDataFolders& folders, const std::string& name, const std::string& extension)
{
    return BoardPath(folders.ServerBoardFolder(), name, extension);
}

std::string LocalBoardPath(const TDataFolders& folders, const std::string& name, const std::string& extension)
{
    return BoardPath(folders.LocalBoardFolder(), name, extension);
}

std::vector<std::string> ListBoardFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& path : ListFiles(WithTrailingSeparator(folder), "*")) {
        const std::string file = FileNameOf(path);
        const auto dot = file.rfind('.');
        if (dot == std::string::npos || file.compare(dot, std::string::npos, ".txt") != 0)
            continue;
        std::string name = BoardNameOf(file);
        if (IsValidBoardName(name))
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> ListServerBoards(const TDataFolders& folders)
{
    return ListBoardFiles(folders.ServerBoardFolder());
}

std::vector<std::string> ListLocalBoards(const TDataFolders& folders)
{
    return ListBoardFiles(folders.LocalBoardFolder());
}

// ---- text ----

std::string NormalizeLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string BoardBytes(std::string_view text, const std::string& boardName)
{
    std::string bytes;
    try {
        bytes = Utf8ToCp932(text, boardName);
    } catch (const Error&) {
        throw Error("掲示板[" + boardName + "]には保存できない文字が含まれています。\r\n" +
                    UnstorableList(UnstorableCharacters(text)) +
                    "これらの文字を削除または置き換えてから保存してください。");
    }
    return bytes;
}

std::vector<UnstorableCharacter> UnstorableCharacters(std::string_view text)
{
    std::vector<UnstorableCharacter> found;
    if (HasCp932Form(text))
        return found;
    int line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        const std::size_t nl = text.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        const std::string_view l = text.substr(start, end - start);
        if (!HasCp932Form(l))
            for (auto& ch : CharactersWithoutCp932Form(l))
                found.push_back({std::move(ch), line});
        start = end;
    }
    return found;
}

std::string UnstorableList(const std::vector<UnstorableCharacter>& found)
{
    std::string list;
    for (const auto& f : found)
        list += std::to_string(f.line) + "行目: " + f.character + "\r\n";
    return list;
}

std::string WithStorableCharacters(std::string_view text)
{
    // Characters people meet that have a look-alike Shift-JIS can store.
    static const std::pair<std::string_view, std::string_view> kClose[] = {
        {"𠮷", "吉"}, {"𡈽", "土"}, {"〜", "～"}, {"−", "－"}, {"‖", "∥"},      {"—", "―"},
        {"¢", "￠"},  {"£", "￡"},  {"¬", "￢"},  {"•", "・"}, {"\u00A0", " "}, {"–", "－"},
    };
    std::string out(text);
    for (const auto& f : UnstorableCharacters(text)) {
        std::string_view with = "〓";
        for (const auto& [from, to] : kClose)
            if (f.character == from)
                with = to;
        for (std::size_t at = out.find(f.character); at != std::string::npos;
             at = out.find(f.character, at + with.size()))
            out.replace(at, f.character.size(), with);
    }
    return out;
}

std::string ReadBoardText(const std::string& path)
{
    return NormalizeLineEnds(Cp932ToUtf8(ReadWholeFile(path), path));
}

BoardStamp StampOf(const std::string& path)
{
    struct stat st {};
    if (GuardedStat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return {};
    long long t = st.st_mtim.tv_sec;
    return {t >= 0 ? t / 2 : (t - 1) / 2, static_cast<long long>(st.st_size)};
}

// ---- held boards and the journal ----

std::string BoardJournalPath(const std::string& path)
{
    return path + ".journal";
}

bool RecoverBoardFromJournal(int fd, const std::string& path)
{
    bool exists = false;
    auto content = ValidJournal(path, exists);
    if (!exists)
        return false;
    if (!content) {
        // Cut off while the journal was written: the file itself was never touched.
        Ops().Unlink(BoardJournalPath(path));
        SyncFolderOf(path);
        return false;
    }
    if (!WriteTail(fd, content->offset, content->content))
        throw Error("掲示板を復元できません。[" + path + "]\r\n" + SysText());
    Ops().Unlink(BoardJournalPath(path));
    SyncFolderOf(path);
    return true;
}

HeldBoard::HeldBoard(const std::string& path, int seconds) : held_(OpenWithRetry(path, seconds))
{
    RecoverBoardFromJournal(held_.Fd(), path);
}

const std::string& HeldBoard::ReadBytes()
{
    std::string bytes;
    if (!ReadWhole(held_.Fd(), bytes))
        throw Error("ファイルを読み込めません。[" + held_.Path() + "]\r\n" + SysText());
    read_ = std::move(bytes);
    return *read_;
}

void HeldBoard::WriteBytes(std::string_view bytes)
{
    const std::string& path = held_.Path();
    const std::string journal = BoardJournalPath(path);
    auto fail = [&](int e) {
        errno = e;
        throw Error("掲示板の保存に失敗しました。[" + path + "]\r\n" + SysText());
    };
    // A board deleted (or replaced) while held must not swallow the save unseen.
    struct stat heldStat {
    }, pathStat{};
    if (Ops().FStat(held_.Fd(), &heldStat) != 0 || Ops().Stat(path, &pathStat) != 0 ||
        heldStat.st_dev != pathStat.st_dev || heldStat.st_ino != pathStat.st_ino)
        throw Error("掲示板[" + BoardNameOf(FileNameOf(path)) + "]は削除されました。");
    // The old text is what a failed write puts back, and what the journal needs not repeat.
    if (!read_)
        ReadBytes();
    // The room for the new text first, so that a full disk refuses the save before anything is
    // touched.
    if (bytes.size() > static_cast<std::size_t>(heldStat.st_size) &&
        Ops().Allocate(held_.Fd(), 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP)
        fail(errno);
    int jfd = Ops().Open(journal, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (jfd < 0)
        fail(errno);
    // Only what changes goes to the journal and the file: the bytes before the first difference
    // stay as they are.
    std::size_t offset = 0;
    if (read_)
        offset = CommonPrefix(*read_, bytes);
    const std::string_view tail = bytes.substr(offset);
    const bool ok = WriteWhole(jfd, JournalImage(offset, tail), 0) && SyncWithFolder(jfd, journal);
    int e = errno;
    Ops().Close(jfd);
    if (!ok) {
        Ops().Unlink(journal); // the board itself is untouched
        fail(e);
    }
    if (!WriteTail(held_.Fd(), offset, tail)) {
        e = errno;
        // A save reported as failed must never take effect later through its journal: the old
        // text goes back. Where even that fails the journal stays, and the save did happen: every
        // reader and the next hold take the new text from it.
        if (read_ && WriteTail(held_.Fd(), offset, std::string_view(*read_).substr(offset)) &&
            Ops().Unlink(journal) == 0 && SyncFolderOf(journal))
            fail(e);
        read_.reset();
        return;
    }
    read_.reset(); // a second write reads the file again
    // A journal that outlives a crash here holds the text the file already has: no sync needed.
    Ops().Unlink(journal);
}

std::optional<std::string> ReadBoardShared(const std::string& path)
{
    int fd = Ops().Open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw Error("ファイルを読み込めません。[" + path + "]\r\n" + SysText());
    }
    FdCloser closer{fd};
    if (Ops().Lock(fd, F_RDLCK) != 0)
        return std::nullopt; // a save holds it
    bool exists = false;
    const auto journal = ValidJournal(path, exists);
    std::string bytes;
    if (!ReadWhole(fd, bytes))
        throw Error("ファイルを読み込めません。[" + path + "]\r\n" + SysText());
    return journal ? Applied(bytes, *journal) : bytes;
}

bool CopyBoardFile(const std::string& source, const std::string& target)
{
    try {
        struct stat st {};
        if (GuardedStat(source, &st) != 0)
            return false;
        auto bytes = ReadBoardShared(source);
        if (!bytes)
            return false;
        WriteCacheFile(target, *bytes); // a copy of what the server holds: not synced
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
    } catch (const Error&) {
        return false;
    }
}

void WriteBoardUnderHold(const std::string& serverFile, std::string_view bytes)
{
    int fd = Ops().Open(serverFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error("ファイルが作成できませんでした。[" + serverFile + "]\r\n" + SysText());
    Ops().Close(fd);
    HeldBoard board(serverFile, HoldRetrySeconds());
    board.WriteBytes(bytes);
}

} // namespace rd
