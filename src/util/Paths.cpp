/*
 * File and folder operations built on POSIX calls, with most path-based calls going through the
 * Guarded* wrappers and descriptor calls (fstat, fchmod, fsync, futimens) made directly.
 * Whole-file writes and copies share one pattern: write a temporary file beside the target, set
 * its mode, optionally fsync it, close it and rename it over the target, unlinking the temporary
 * on any failure. Dir and Fd own a directory stream and a descriptor for the length of one call.
 * The tree copy and tree delete skip "." and ".." and never descend through a symbolic link to a
 * folder.
 */
#include "util/Paths.h"

#include "util/Error.h"
#include "util/GuardedFiles.h"
#include "util/Printable.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {

namespace {
// Owns a directory stream for one listing; d stays null when the folder cannot be opened, and each
// caller checks it before readdir.
struct Dir {
    DIR* d = nullptr;
    explicit Dir(const std::string& path)
    {
        const int fd = GuardedOpen(path, O_RDONLY | O_DIRECTORY);
        // On success fdopendir takes over the descriptor and closedir closes it later; only when
        // fdopendir fails is the raw descriptor closed here.
        if (fd >= 0 && !(d = ::fdopendir(fd)))
            ::close(fd);
    }
    ~Dir()
    {
        if (d)
            closedir(d);
    }
};

// True only for the exact names "." and "..", so ".profile" or "..x" is still listed or copied.
bool IsDotName(const char* n)
{
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Closes its descriptor when the scope ends, so early returns leak nothing; Release hands the
// descriptor out and leaves -1 so the destructor does not close it a second time.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int Release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Loops because write may take fewer bytes than asked; an interrupted call is retried, any other
// error returns false with errno from write.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// umask can only be read by setting it, so it is set to 0 and at once put back; with a mask of 022
// the result is 0666 & ~022 = 0644.
mode_t DefaultFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Syncs the folder after a rename so the new name reaches the disk too; a path without folder part
// syncs ".", and a folder that cannot be opened is skipped.
void SyncFolderOf(const std::string& path)
{
    std::string folder = FolderOf(path);
    int fd = GuardedOpen(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An empty mask, "*" and "*.*" match every name without fnmatch, dot names included; other masks
// ignore case and, through FNM_PERIOD, match a leading dot only with a dot in the mask, so "*.txt"
// skips ".a.txt".
bool MatchesMask(const std::string& mask, const char* name)
{
    if (mask.empty() || mask == "*" || mask == "*.*")
        return true;
    return ::fnmatch(mask.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0;
}
} // namespace

std::string WithTrailingSeparator(std::string_view path)
{
    std::string out(path);
    if (!out.empty() && out.back() != kPathSeparator)
        out += kPathSeparator;
    return out;
}

std::string WithoutTrailingSeparator(std::string_view path)
{
    std::string out(path);
    // A size above 1 keeps the root "/" as it is.
    if (out.size() > 1 && out.back() == kPathSeparator)
        out.pop_back();
    return out;
}

bool FolderExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && GuardedStat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && GuardedStat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsValidFolderName(std::string_view text)
{
    // "." and ".." name the folder itself and its parent, never a folder of their own. Control
    // characters and bytes that are not UTF-8 would reach every identifier and every terminal.
    return text != "." && text != ".." && text.find_first_of("/\\:,;*?\"<>|") == std::string_view::npos &&
           IsValidUtf8(text) && !HasControlCharacter(text);
}

std::string FileNameOf(std::string_view path)
{
    auto pos = path.rfind(kPathSeparator);
    // Without a separator the whole text is the name; "a/b" gives "b" and "a/b/" gives "".
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string FolderOf(std::string_view path)
{
    auto pos = path.rfind(kPathSeparator);
    // The folder part keeps its separator: "a/b/c.txt" gives "a/b/", and "c.txt" gives "".
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

bool RemoveFile(const std::string& path)
{
    return GuardedUnlink(path) == 0;
}

bool CopyFileKeepingTime(const std::string& source, const std::string& target, bool failIfExists)
{
    // This early check only saves work; the link further down is what refuses a target that
    // appears meanwhile.
    if (failIfExists && FileExists(target))
        return false;
    Fd in;
    in.fd = GuardedOpen(source, O_RDONLY);
    struct stat st {};
    // fstat on the open descriptor gives the mode and times of the very file being read; a folder
    // is refused.
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    std::string temp;
    Fd out;
    out.fd = GuardedTempBeside(target, temp);
    if (out.fd < 0)
        return false;
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out.fd, buf, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The source's times are applied after every write, since each write would move the copy's
    // modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // The source's permission bits with owner write added, which is how the copy loses its
    // read-only state.
    ok = ok && ::fchmod(out.fd, (st.st_mode & 0777) | S_IWUSR) == 0;
    ok = ok && ::fsync(out.fd) == 0;
    ok = ok && ::futimens(out.fd, times) == 0;
    // close runs first so the descriptor is closed even after an earlier failure, and a failing
    // close still fails the copy.
    ok = ::close(out.Release()) == 0 && ok;
    if (ok) {
        if (failIfExists) {
            // link() refuses an existing target atomically; mounts without hard links fall back
            // to a check and a rename.
            if (GuardedLink(temp, target) == 0) {
                // The target now names the same data, so dropping the temporary name leaves only
                // the target.
                GuardedUnlink(temp);
                return true;
            }
            // EEXIST means the target exists; other link errors fall back to a check and rename,
            // which no longer refuses atomically.
            if (errno == EEXIST || FileExists(target))
                ok = false;
            else
                ok = GuardedRename(temp, target) == 0;
        } else {
            ok = GuardedRename(temp, target) == 0;
        }
    }
    if (!ok)
        GuardedUnlink(temp);
    return ok;
}

bool CopyFolderTree(const std::string& source, const std::string& target, bool onlyNewer)
{
    const std::string src = WithTrailingSeparator(source);
    const std::string dst = WithTrailingSeparator(target);
    bool result = true;
    if (!FolderExists(dst) && GuardedMkdir(dst, 0777) != 0)
        result = false;
    Dir dir(src);
    if (!dir.d)
        return false;
    while (dirent* e = ::readdir(dir.d)) {
        if (IsDotName(e->d_name))
            continue;
        std::string from = src + e->d_name;
        std::string to = dst + e->d_name;
        struct stat lst {
        }, st{};
        // lstat tells whether the entry itself is a link and stat what it leads to; a dangling
        // link fails stat and counts as a failure.
        if (GuardedLstat(from, &lst) != 0 || GuardedStat(from, &st) != 0) {
            result = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (S_ISLNK(lst.st_mode))
                continue; // a linked folder could lead back into the tree
            // from has no trailing separator, so one is added; WithTrailingSeparator in the call
            // keeps it single.
            if (!CopyFolderTree(from + "/", to + "/", onlyNewer))
                result = false;
            continue;
        }
        if (onlyNewer) {
            struct stat tst {};
            // Whole seconds: file servers keep coarser times than the local disk.
            if (GuardedStat(to, &tst) == 0 && !S_ISDIR(tst.st_mode) && tst.st_mtim.tv_sec >= st.st_mtim.tv_sec)
                continue;
        }
        // A link to a file is copied as the content it leads to, not as a link.
        if (!CopyFileKeepingTime(from, to, false))
            result = false;
    }
    return result;
}

void DeleteFolderTree(const std::string& folder, bool removeFolder)
{
    std::string root = folder;
    if (root.size() > 1 && root.back() == kPathSeparator)
        root.pop_back();
    if (!FolderExists(root))
        return;
    // Gives the folder owner write and search rights so its entries can be listed and removed,
    // unlinks every entry that is not a folder, links to folders included since lstat sees the
    // link itself, and collects subfolders for the next level.
    auto clearFolder = [](const std::string& path, std::vector<std::string>& found) {
        struct stat self {};
        if (GuardedLstat(path, &self) == 0 && (self.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
            ::chmod(path.c_str(), (self.st_mode & 07777) | S_IWUSR | S_IXUSR); // the read-only state
        Dir dir(path);
        if (!dir.d)
            return;
        while (dirent* e = ::readdir(dir.d)) {
            if (IsDotName(e->d_name))
                continue;
            std::string entry = path + "/" + e->d_name;
            struct stat st {};
            if (GuardedLstat(entry, &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                found.push_back(entry);
            else
                GuardedUnlink(entry);
        }
    };
    std::vector<std::string> noted;
    std::vector<std::string> level;
    // Breadth first: each pass clears one depth and gathers the next, so noted runs from shallow
    // to deep.
    clearFolder(root, level);
    while (!level.empty()) {
        noted.insert(noted.end(), level.begin(), level.end());
        std::vector<std::string> next;
        for (const auto& sub : level)
            clearFolder(sub, next);
        level = std::move(next);
    }
    // Reverse order removes deeper folders before their parents; rmdir results are ignored, so a
    // folder still holding an entry simply stays.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it)
        GuardedRmdir(*it);
    if (removeFolder)
        GuardedRmdir(root);
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask)
{
    std::vector<std::string> files;
    const std::string base = WithTrailingSeparator(folder);
    Dir dir(base);
    if (!dir.d)
        return files;
    while (dirent* e = ::readdir(dir.d)) {
        if (IsDotName(e->d_name) || !MatchesMask(mask, e->d_name))
            continue;
        std::string path = base + e->d_name;
        struct stat st {};
        // stat follows links, so a link to a file is listed and a link to a folder is not.
        if (GuardedStat(path, &st) == 0 && !S_ISDIR(st.st_mode))
            files.push_back(std::move(path));
    }
    return files;
}

std::vector<std::string> ListFolders(const std::string& folder)
{
    std::vector<std::string> names;
    const std::string base = WithTrailingSeparator(folder);
    Dir dir(base);
    if (!dir.d)
        return names;
    while (dirent* e = ::readdir(dir.d)) {
        if (IsDotName(e->d_name))
            continue;
        struct stat st {};
        // stat follows links, so a link to a folder is listed as a subfolder too.
        if (GuardedStat(base + e->d_name, &st) == 0 && S_ISDIR(st.st_mode))
            names.emplace_back(e->d_name);
    }
    return names;
}

bool ForceFolders(const std::string& path)
{
    if (path.empty())
        return false;
    // One level at a time, so that below a guarded folder no link is followed.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        GuardedMkdir(path.substr(0, slash), 0777);
    // The loop starts at index 1 so the leading "/" of an absolute path is not made as an empty
    // name: "/a/b/c" makes "/a" and "/a/b" there and "/a/b/c" here. mkdir errors, such as for
    // existing levels, are ignored; FolderExists decides the result.
    GuardedMkdir(path, 0777);
    return FolderExists(path);
}

namespace {
// durable adds an fsync of the file before the rename and of its folder after it.
void ReplaceFile(const std::string& path, std::string_view bytes, bool durable)
{
    const std::string failure = "ファイルを書き込めませんでした。[" + path + "]";
    // Builds the error from errno at the moment it is called, adding the guard's reason only for a
    // refusal by the guard.
    const auto refused = [&failure] {
        return Error(GuardRefused(errno) ? failure + "\r\n" + FailureReason() : failure);
    };
    struct stat old {};
    // An existing file keeps its permission bits; a new one gets what open would give under the
    // current umask.
    mode_t mode = GuardedStat(path, &old) == 0 ? (old.st_mode & 0777) : DefaultFileMode();
    // A missing file goes on to be created; only a refusal by the guard stops the write here.
    if (GuardRefused(errno))
        throw refused();
    std::string temp;
    Fd out;
    out.fd = GuardedTempBeside(path, temp);
    if (out.fd < 0)
        throw refused();
    bool ok = WriteAll(out.fd, bytes.data(), bytes.size()) && ::fchmod(out.fd, mode) == 0 &&
              (!durable || ::fsync(out.fd) == 0);
    ok = ::close(out.Release()) == 0 && ok;
    ok = ok && GuardedRename(temp, path) == 0;
    if (!ok) {
        // Built before the unlink so that errno still holds the value of the failing step.
        const Error error = refused();
        GuardedUnlink(temp);
        throw error;
    }
    if (durable)
        SyncFolderOf(path);
}
} // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes)
{
    ReplaceFile(path, bytes, true);
}

void WriteCacheFile(const std::string& path, std::string_view bytes)
{
    ReplaceFile(path, bytes, false);
}

std::string ReadWholeFile(const std::string& path)
{
    Fd in;
    in.fd = GuardedOpen(path, O_RDONLY);
    if (in.fd < 0)
        throw Error("ファイルを読み込めませんでした。[" + path + "]" +
                    (GuardRefused(errno) ? "\r\n" + FailureReason() : std::string()));
    std::string data;
    struct stat st {};
    // A failing fstat or a zero size only skips the reservation; the loop reads to end of file
    // either way.
    if (::fstat(in.fd, &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size)); // one buffer for a large file, not a series
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error("ファイルを読み込めませんでした。[" + path + "]");
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

} // namespace rd
