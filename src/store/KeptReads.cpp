/*
 * Keeps what a read of a table file returned, per thread and keyed by device and inode, and
 * answers a later read from it while the file's length, times and trailing checksum are unchanged.
 * Each KeptReads links itself in front of the thread's previous scope when made and restores that
 * scope when destroyed, so only the innermost scope is consulted. Keep stores a read only when its
 * bytes match the file on disk. TakeKept checks the identity again and either copies the entry or,
 * for a hold in a Plain scope, moves it out and forgets it.
 */
#include "store/KeptReads.h"

#include "store/FileOps.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <utility>

namespace rd {

namespace {

// Innermost scope of this thread; each scope saves the previous value in outer_ and puts it back,
// so scopes must end in reverse order of creation.
thread_local KeptReads* active = nullptr;

// What tells a file's content apart without reading it: the file itself, its length and times,
// and the checksum in its last bytes.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    char trailer[tablefile::kTrailerSize] = {};

    bool operator==(const Identity& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec &&
               std::memcmp(trailer, o.trailer, sizeof trailer) == 0;
    }
};

// The identity of the open file, unless a journal lies beside it (a save that may not have
// ended: the normal read decides what the content is).
bool IdentityOf(int fd, const std::string& path, Identity& id)
{
    struct stat st {};
    // A file that is not regular, or is no longer than the trailer, has no checksum to compare, so
    // it is never kept or answered.
    if (Ops().FStat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= static_cast<off_t>(tablefile::kTrailerSize))
        return false;
    struct stat journal {};
    // A Stat that fails with anything but ENOENT counts like a journal being present: when the
    // journal's state is unknown, there is no identity.
    if (Ops().Stat(tablefile::JournalPath(path), &journal) == 0 || errno != ENOENT)
        return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    const off_t at = st.st_size - static_cast<off_t>(sizeof id.trailer);
    return Ops().PRead(fd, id.trailer, sizeof id.trailer, at) == static_cast<ssize_t>(sizeof id.trailer);
}

} // namespace

struct KeptReads::Impl {
    Kind kind = Kind::Plain;
    struct Kept {
        Identity id;
        tablefile::FileBytes bytes;
        tablefile::Image image;
    };
    std::map<std::pair<dev_t, ino_t>, Kept> kept;
};

KeptReads::KeptReads(Kind kind) : d(std::make_unique<Impl>()), outer_(active)
{
    d->kind = kind;
    active = this;
}

KeptReads::Impl* KeptReads::Active()
{
    return active ? active->d.get() : nullptr;
}

KeptReads::~KeptReads()
{
    active = outer_;
}

namespace tablefile {

bool TakeKept(int fd, const std::string& path, bool forHold, FileBytes& bytes, Image& image)
{
    KeptReads::Impl* scope = KeptReads::Active();
    if (!scope)
        return false;
    auto& kept = scope->kept;
    if (kept.empty())
        return false;
    Identity id;
    if (!IdentityOf(fd, path, id))
        return false;
    const auto it = kept.find({id.dev, id.ino});
    if (it == kept.end())
        return false;
    if (!(it->second.id == id)) {
        kept.erase(it); // written since: read again
        return false;
    }
    if (forHold && scope->kind == KeptReads::Kind::Plain) {
        bytes = std::move(it->second.bytes);
        image = std::move(it->second.image);
        kept.erase(it);
    } else {
        bytes = it->second.bytes;
        image = it->second.image;
    }
    return true;
}

void Keep(int fd, const std::string& path, bool forHold, const FileBytes& bytes, const Image& image)
{
    KeptReads::Impl* scope = KeptReads::Active();
    if (!scope || (forHold && scope->kind == KeptReads::Kind::Plain))
        return;
    Identity id;
    if (!IdentityOf(fd, path, id) || static_cast<std::size_t>(id.size) != bytes.size ||
        std::memcmp(id.trailer, bytes.data.get() + bytes.size - sizeof id.trailer, sizeof id.trailer) != 0)
        return;
    // A later Keep of the same file replaces the entry, since the key is only device and inode.
    scope->kept[{id.dev, id.ino}] = {id, bytes, image};
}

} // namespace tablefile

} // namespace rd
