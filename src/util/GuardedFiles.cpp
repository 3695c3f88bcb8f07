/*
 * Opens, renames, removes and stats paths so that any path inside a registered folder is resolved
 * without following a symbolic link or a ".." component. Paths outside every registered folder go
 * straight to the plain system calls. A guarded call finds the longest registered root above the
 * path, opens that root with O_PATH and splits the rest into components. It then opens them
 * beneath the root, first through openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, and
 * otherwise one component at a time with O_NOFOLLOW. Calls that act on a name (rename, unlink,
 * mkdir, link, lstat) open the parent folder this way and act relative to it. A refusal stores a
 * Japanese message and its errno for the calling thread, and FailureReason gives that message
 * back.
 */
#include "util/GuardedFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace rd {

namespace {

std::mutex rootsMutex;
// The trailing '/' stops a root "/a/b/" from matching "/a/bc". Roots are only ever added.
std::vector<std::string> roots; // each with a trailing separator
// When set, openat2 is skipped, so the component walk runs even on kernels that support openat2.
std::atomic<bool> componentWalk{false};

// Kept per thread. Each public entry clears it first, so a stale refusal is not reported for a
// later call.
thread_local std::string lastRefusal;
thread_local int lastRefusalErr = 0;

// Returns -1 with errno set, so callers can return its result directly.
int Refuse(int err, std::string text)
{
    lastRefusal = std::move(text);
    lastRefusalErr = err;
    errno = err;
    return -1;
}

void ClearRefusal()
{
    lastRefusal.clear();
    lastRefusalErr = 0;
}

// Owns one descriptor. The destructor keeps errno, so a failing path can close what it opened and
// still return the errno of the call that failed.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
    int Release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// The guarded folder strictly above `path`, or "".
std::string RootOf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(rootsMutex);
    const std::string* best = nullptr;
    // The longest matching root wins for nested roots: with "/d/" and "/d/e/", the path "/d/e/f"
    // gets "/d/e/". The root path itself has no root, because a match must be strictly longer.
    for (const std::string& root : roots)
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
            (!best || root.size() > best->size()))
            best = &root;
    return best ? *best : std::string();
}

std::vector<std::string> Components(const std::string& rel)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at '/' and drops empty and "." parts but keeps "..". For example, "a//./b/" gives
    // {"a","b"}.
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        std::string part = rel.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// The first link among the components below `root` (the whole path when none is found, as
// after a race).
std::string FirstLink(int rootfd, const std::string& root, const std::vector<std::string>& parts, std::size_t count)
{
    // Used only to name the link in the message. If a stat or an open fails during the walk, the
    // loop stops and the joined path is returned instead.
    std::string path = root;
    Fd cur(::dup(rootfd));
    for (std::size_t i = 0; i < count && cur.fd >= 0; ++i) {
        path += (i ? "/" : "") + parts[i];
        struct stat st {};
        if (::fstatat(cur.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (S_ISLNK(st.st_mode))
            return path;
        Fd next(::openat(cur.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::swap(cur.fd, next.fd);
    }
    std::string whole = root;
    for (std::size_t i = 0; i < count; ++i)
        whole += (i ? "/" : "") + parts[i];
    return whole;
}

long OpenAt2(int dirfd, const std::string& rel, int flags, mode_t mode)
{
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags) | O_CLOEXEC;
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared.
    how.mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0; // else EINVAL
    // RESOLVE_BENEATH rejects ".." escapes and absolute links. RESOLVE_NO_SYMLINKS rejects a link
    // in any component, the last one included.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long r;
    do
        r = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    while (r < 0 && errno == EINTR);
    return r;
}

// Opens the first `count` components of `parts` below the open folder `rootfd`, the last one
// with `flags`, never following a link.
int OpenBeneath(int rootfd, const std::string& root, const std::vector<std::string>& parts, std::size_t count,
                int flags, mode_t mode)
{
    // A ".." component is refused before anything is opened, even one that would stay inside the
    // root, such as "a/../b".
    for (std::size_t i = 0; i < count; ++i)
        if (parts[i] == "..")
            return Refuse(EXDEV, guardtext::LinkRefused(FirstLink(rootfd, root, parts, i + 1)));
    // No components means the root itself is opened.
    if (count == 0)
        return ::openat(rootfd, ".", flags | O_CLOEXEC, mode);
    if (!componentWalk.load()) {
        std::string rel;
        for (std::size_t i = 0; i < count; ++i)
            rel += (i ? "/" : "") + parts[i];
        const long r = OpenAt2(rootfd, rel, flags, mode);
        if (r >= 0)
            return static_cast<int>(r);
        // openat2 reports a link as ELOOP and an escape as EXDEV; both are reported as an ELOOP
        // refusal. Other errors, such as ENOENT, are returned as they are.
        if (errno == ELOOP || errno == EXDEV)
            return Refuse(ELOOP, guardtext::LinkRefused(FirstLink(rootfd, root, parts, count)));
        if (errno != ENOSYS && errno != EPERM) // EPERM: a seccomp filter that does not know it
            return -1;
    }
    Fd cur(::dup(rootfd));
    if (cur.fd < 0)
        return -1;
    // Opens every folder except the last component. O_DIRECTORY with O_NOFOLLOW fails on a link,
    // and the fstat check covers any link that gets through.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        Fd next(::openat(cur.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (next.fd < 0 || ::fstat(next.fd, &st) != 0 || S_ISLNK(st.st_mode)) {
            const int err = errno;
            struct stat lst {};
            // An lstat decides whether a link caused the failure. Otherwise the first errno is
            // restored, because fstatat may have changed it.
            if (::fstatat(cur.fd, parts[i].c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode))
                return Refuse(ELOOP, guardtext::LinkRefused(FirstLink(rootfd, root, parts, i + 1)));
            errno = err;
            return -1;
        }
        std::swap(cur.fd, next.fd);
    }
    int fd;
    do
        fd = ::openat(cur.fd, parts[count - 1].c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    // EEXIST is passed back unchanged so that O_EXCL callers can retry with another name.
    if (fd < 0 && errno != EEXIST) {
        // O_NOFOLLOW gives ELOOP, or ENOTDIR with O_DIRECTORY: either way a link stands there.
        const int err = errno;
        struct stat lst {};
        if (::fstatat(cur.fd, parts[count - 1].c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode))
            return Refuse(ELOOP, guardtext::LinkRefused(FirstLink(rootfd, root, parts, count)));
        errno = err;
        return -1;
    }
    // O_PATH with O_NOFOLLOW succeeds on a link and opens the link itself, so only an fstat
    // reveals it.
    if (fd >= 0 && (flags & O_PATH) != 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
            ::close(fd);
            return Refuse(ELOOP, guardtext::LinkRefused(FirstLink(rootfd, root, parts, count)));
        }
    }
    return fd;
}

struct Place {
    std::string root;
    Fd rootfd;
    std::vector<std::string> parts;
};

// False when `path` lies in no guarded folder; errno set when the folder cannot be opened.
bool Locate(const std::string& path, Place& place, bool& failed)
{
    // Returns true with `failed` set when the path is guarded but its root cannot be opened; errno
    // is then left from open.
    failed = false;
    place.root = RootOf(path);
    if (place.root.empty())
        return false;
    place.parts = Components(path.substr(place.root.size()));
    place.rootfd.fd = ::open(place.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    failed = place.rootfd.fd < 0;
    return true;
}

// The folder holding the last component of `path`, opened O_PATH, and that component's name.
// -1 when guarded resolution refused or failed; AT_FDCWD-free: an unguarded path gets its
// folder opened plainly.
int ParentOf(const std::string& path, std::string& name)
{
    Place place;
    bool failed = false;
    if (!Locate(path, place, failed)) {
        // Unguarded: trailing slashes are trimmed and the path is split at the last '/'. So
        // "/tmp/x/" gives "/tmp" and "x", "x" gives "." and "x", and "/x" gives "/" and "x".
        std::string trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const auto slash = trimmed.rfind('/');
        name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
        return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (failed)
        return -1;
    // A path that reduces to its root, such as "/d/.", has no name to act on.
    if (place.parts.empty()) {
        errno = EINVAL;
        return -1;
    }
    name = place.parts.back();
    // OpenBeneath checks only the components it opens, so a ".." in the last place is refused
    // here.
    if (name == "..")
        return Refuse(EXDEV, guardtext::LinkRefused(path));
    return OpenBeneath(place.rootfd.fd, place.root, place.parts, place.parts.size() - 1, O_PATH | O_DIRECTORY, 0);
}

} // namespace

void GuardFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::string root = folder;
    if (root.back() != '/')
        root += '/';
    std::lock_guard<std::mutex> lock(rootsMutex);
    // Registering the same folder again does nothing.
    if (std::find(roots.begin(), roots.end(), root) == roots.end())
        roots.push_back(std::move(root));
}

int GuardedOpen(const std::string& path, int flags, mode_t mode)
{
    ClearRefusal();
    Place place;
    bool failed = false;
    const bool guarded = Locate(path, place, failed);
    if (guarded && failed)
        return -1;
    // A FIFO or a device must not block the open; only regular files and folders are taken.
    const bool plain = guarded && (flags & (O_PATH | O_DIRECTORY)) == 0;
    // O_NONBLOCK keeps a FIFO from blocking the open until the type check below rejects it.
    const int openFlags = plain ? flags | O_NONBLOCK : flags;
    int fd;
    if (guarded) {
        fd = OpenBeneath(place.rootfd.fd, place.root, place.parts, place.parts.size(), openFlags, mode);
    } else {
        do
            fd = ::open(path.c_str(), openFlags | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        // Opening a FIFO for writing when no reader has it open fails with ENXIO; that case is
        // reported as not a regular file.
        if (plain && (errno == ENXIO || errno == EAGAIN))
            return Refuse(ENXIO, guardtext::NotRegular(path)); // a FIFO without a reader
        return -1;
    }
    // Folder and O_PATH opens, and all unguarded opens, skip the type check.
    if (!plain)
        return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fd closing(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Refuse(ENXIO, guardtext::NotRegular(path));
    }
    // The O_NONBLOCK added above is removed again unless the caller asked for it.
    if ((flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int GuardedOpenAt(int dirfd, const std::string& rel, int flags, mode_t mode)
{
    ClearRefusal();
    const std::vector<std::string> parts = Components(rel);
    // With an empty root name, refusal messages show paths relative to `dirfd`. No type check or
    // O_NONBLOCK is applied here.
    return OpenBeneath(dirfd, "", parts, parts.size(), flags, mode);
}

namespace {
// Runs `call(fromDir, fromName, toDir, toName)` on the resolved parents of two paths.
template <typename Call>
int OnTwoParents(const std::string& from, const std::string& to, Call call)
{
    ClearRefusal();
    std::string fromName, toName;
    Fd fromDir(ParentOf(from, fromName));
    if (fromDir.fd < 0)
        return -1;
    // Both parents are resolved before the call. If either fails, the call returns -1 and keeps
    // that failure's errno and any refusal.
    Fd toDir(ParentOf(to, toName));
    if (toDir.fd < 0)
        return -1;
    return call(fromDir.fd, fromName.c_str(), toDir.fd, toName.c_str());
}
} // namespace

int GuardedRename(const std::string& from, const std::string& to)
{
    return OnTwoParents(from, to,
                        [](int fd1, const char* n1, int fd2, const char* n2) { return ::renameat(fd1, n1, fd2, n2); });
}

int GuardedUnlink(const std::string& path)
{
    ClearRefusal();
    std::string name;
    Fd dir(ParentOf(path, name));
    // unlinkat acts on the entry itself, so a link in the last place is removed rather than
    // followed.
    return dir.fd < 0 ? -1 : ::unlinkat(dir.fd, name.c_str(), 0);
}

int GuardedRmdir(const std::string& path)
{
    ClearRefusal();
    std::string name;
    Fd dir(ParentOf(path, name));
    return dir.fd < 0 ? -1 : ::unlinkat(dir.fd, name.c_str(), AT_REMOVEDIR);
}

int GuardedMkdir(const std::string& path, mode_t mode)
{
    ClearRefusal();
    std::string name;
    Fd dir(ParentOf(path, name));
    return dir.fd < 0 ? -1 : ::mkdirat(dir.fd, name.c_str(), mode);
}

int GuardedLink(const std::string& from, const std::string& to)
{
    return OnTwoParents(from, to,
                        [](int fd1, const char* n1, int fd2, const char* n2) { return ::linkat(fd1, n1, fd2, n2, 0); });
}

int GuardedTempBeside(const std::string& path, std::string& temp)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 6; ++i)
            suffix += kLetters[random() % (sizeof kLetters - 1)];
        temp = folder;
        // The temporary file sits in the same folder, so a later rename stays on the same
        // filesystem. For example, "/d/f.txt" gives "/d/.f.txt.Ab3xYz".
        temp.append(".").append(name).append(".").append(suffix);
        const int fd = GuardedOpen(temp, O_RDWR | O_CREAT | O_EXCL, 0600);
        // Only a name that already exists causes another try, up to 100 of them. Any other failure
        // is returned at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

int GuardedLstat(const std::string& path, struct stat* st)
{
    ClearRefusal();
    // Unguarded paths go to plain lstat, which follows links in the folders above the last
    // component.
    if (RootOf(path).empty())
        return ::lstat(path.c_str(), st);
    std::string name;
    Fd dir(ParentOf(path, name));
    return dir.fd < 0 ? -1 : ::fstatat(dir.fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int GuardedStat(const std::string& path, struct stat* st)
{
    ClearRefusal();
    if (RootOf(path).empty())
        return ::stat(path.c_str(), st);
    if (GuardedLstat(path, st) != 0)
        return -1;
    // A guarded stat refuses a link rather than following it. Trailing slashes are trimmed only
    // for the message.
    if (S_ISLNK(st->st_mode)) {
        std::string named = path;
        while (named.size() > 1 && named.back() == '/')
            named.pop_back();
        return Refuse(ELOOP, guardtext::LinkRefused(named));
    }
    return 0;
}

std::string GuardRefusalFor(const std::string& path)
{
    Place place;
    bool failed = false;
    // Walks the path again with stats only, to produce the message. It returns "" when the path is
    // not guarded, when a stat fails, or when nothing would be refused.
    if (!Locate(path, place, failed) || failed)
        return {};
    std::string walked = place.root;
    Fd cur(::dup(place.rootfd.fd));
    for (std::size_t i = 0; i < place.parts.size() && cur.fd >= 0; ++i) {
        walked += (i ? "/" : "") + place.parts[i];
        if (place.parts[i] == "..")
            return guardtext::LinkRefused(walked);
        struct stat st {};
        if (::fstatat(cur.fd, place.parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        if (S_ISLNK(st.st_mode))
            return guardtext::LinkRefused(walked);
        if (!S_ISDIR(st.st_mode))
            return i + 1 == place.parts.size() && !S_ISREG(st.st_mode) ? guardtext::NotRegular(walked) : std::string();
        Fd next(::openat(cur.fd, place.parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::swap(cur.fd, next.fd);
    }
    return {};
}

std::vector<std::string> GuardedListNames(const std::string& folder)
{
    std::vector<std::string> names;
    const int fd = GuardedOpen(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return names;
    // On success fdopendir owns `fd`, and closedir closes it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Skips "." and "..". Any failure to open yields an empty list, the same as an empty
        // folder.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        names.emplace_back(n);
    }
    ::closedir(dir);
    return names;
}

bool GuardRefused(int err)
{
    // errno 0 never counts as a refusal. The saved message applies only while errno still matches
    // the refusal's code.
    return err != 0 && err == lastRefusalErr && !lastRefusal.empty();
}

std::string FailureReason(int err)
{
    return GuardRefused(err) ? lastRefusal : std::string(std::strerror(err));
}

std::string FailureReason()
{
    return FailureReason(errno);
}

namespace guardtext {
std::string LinkRefused(const std::string& path)
{
    return "リンクは使用できません。[" + path + "]";
}
std::string NotRegular(const std::string& path)
{
    return "通常のファイルではないため使用できません。[" + path + "]";
}
} // namespace guardtext

void UseComponentWalkForTests(bool on)
{
    componentWalk.store(on);
}

} // namespace rd
