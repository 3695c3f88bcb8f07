#pragma once
// File operations that inject one fault: a full disk or an I/O error at the n-th write, space
// reservation or sync, or a short write followed by a full disk. Syncs that are not the fault do
// nothing (the tests check what lands in which file, not durability across a power cut).
#include "store/FileOps.h"

#include <cerrno>
#include <cstddef>
#include <vector>

namespace rd::test {

class InjectingOps : public FileOps {
public:
    enum class Point { Write, Allocate, Sync };
    InjectingOps(Point point, int nth, int error, bool shortFirst)
        : point_(point), nth_(nth), error_(error), shortFirst_(shortFirst)
    {
    }
    bool Hit() const { return hit_; }
    // The operations of the injection's kind so far (with `nth` 0 nothing fails: a clean count).
    int Count() const { return count_; }

    ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t offset) override
    {
        if (point_ == Point::Write) {
            ++count_;
            if (count_ == nth_ && shortFirst_ && n > 1) {
                hit_ = true;
                return FileOps::PWrite(fd, buf, n / 2, offset); // short, then out of space
            }
            if (count_ == nth_ + (shortFirst_ ? 1 : 0))
                return Fail();
        }
        if (allShort_ && n > 3)
            n = 3;
        return FileOps::PWrite(fd, buf, n, offset);
    }
    int Allocate(int fd, off_t offset, off_t length) override
    {
        if (point_ == Point::Allocate && ++count_ == nth_)
            return Fail();
        return FileOps::Allocate(fd, offset, length);
    }
    int Sync(int) override
    {
        if (point_ == Point::Sync && ++count_ == nth_)
            return Fail();
        return 0;
    }
    // Every write takes at most three bytes (and nothing fails).
    void AllShort() { allShort_ = true; }

private:
    int Fail()
    {
        hit_ = true;
        errno = error_;
        return -1;
    }
    Point point_;
    int nth_, error_;
    bool shortFirst_;
    bool allShort_ = false;
    bool hit_ = false;
    int count_ = 0;
};

struct FaultMode {
    const char* name;
    InjectingOps::Point point;
    int error;
    bool shortFirst;
};

inline const std::vector<FaultMode> kFaultModes = {
    {"ENOSPC at write", InjectingOps::Point::Write, ENOSPC, false},
    {"EIO at write", InjectingOps::Point::Write, EIO, false},
    {"short write, then ENOSPC", InjectingOps::Point::Write, ENOSPC, true},
    {"ENOSPC at space reservation", InjectingOps::Point::Allocate, ENOSPC, false},
    {"EIO at sync", InjectingOps::Point::Sync, EIO, false},
};

} // namespace rd::test
