#pragma once
// One read of each table file per command. Within a KeptReads scope (on the thread that made it),
// what a plain read of a table file took is kept, and a later read of the same file while it is
// unchanged (same file, length, times and checksum, no journal beside it) is answered from it
// instead of the disk. The command-line client shows a circular and then changes it under a
// hold: the hold finds each table as the show read it, and reads it again only when another
// program wrote it meanwhile.
#include "store/TableFile.h"

#include <memory>
#include <string>

namespace rd {

class KeptReads {
public:
    // Which reads are kept: plain reads, or held reads too, for a caller that lets files go while
    // it waits and takes them again.
    enum class Kind { Plain, HeldToo };
    explicit KeptReads(Kind kind = Kind::Plain);
    ~KeptReads();
    KeptReads(const KeptReads&) = delete;
    KeptReads& operator=(const KeptReads&) = delete;

    struct Impl;
    // The innermost scope of this thread; nullptr outside every scope.
    static Impl* Active();

private:
    std::unique_ptr<Impl> d;
    KeptReads* outer_;
};

namespace tablefile {
// With `fd` open and locked on `path`: true with the kept read of the file when a scope kept one
// and the file is still what it read. Unless the scope keeps held reads, a read for a hold takes
// the kept one away: the holder is about to write the file.
bool TakeKept(int fd, const std::string& path, bool forHold, FileBytes& bytes, Image& image);
// Keeps what a read of the open, locked file returned, when a scope keeps that kind of read and
// the bytes are the file's own (not a journal's that could not be written back).
void Keep(int fd, const std::string& path, bool forHold, const FileBytes& bytes, const Image& image);
} // namespace tablefile

} // namespace rd
