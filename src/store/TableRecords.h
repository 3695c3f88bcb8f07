#pragma once
// The records of an in-memory table: each one's bytes, flags and place in the view, kept in
// chunks that never move.
#include "store/HugePages.h"
#include "store/Table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace rd::memtable {

struct Rec {
    Bookmark id = 0;
    const char* p = nullptr; // its bytes: inside the loaded file's buffer, or in `own`
    std::uint32_t n = 0;
    std::uint32_t viewPos = 0;
    std::uint32_t viewGen = 0; // equals the table's view generation while it is in the view
    bool deleted = false;
    bool inserted = false;           // since the last load or commit
    bool modified = false;           // its committed bytes are kept aside
    bool dirty = false;              // its slot in the file is to be written at the next save
    std::uint32_t room = 0, key = 0; // its slot's room and order key
    std::uint64_t at = 0;            // its slot in the file last loaded or saved; 0: none
    std::unique_ptr<char[]> own;

    std::string_view Bytes() const { return {p, n}; }
    void Set(std::string_view bytes)
    {
        auto copy = std::make_unique_for_overwrite<char[]>(bytes.empty() ? 1 : bytes.size());
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        own = std::move(copy);
        p = own.get();
        n = static_cast<std::uint32_t>(bytes.size());
    }
};

// A chunk of records. A large one sits on huge pages where the system allows it: loading a
// table of 300,000 records then costs a few page faults instead of thousands.
class RecChunk {
public:
    explicit RecChunk(std::size_t n) : n_(n)
    {
        const std::size_t bytes = n * sizeof(Rec);
        void* p = bytes >= kHugePage ? AllocateHugePages(bytes) : std::malloc(bytes);
        if (!p)
            throw std::bad_alloc();
        recs_ = static_cast<Rec*>(p);
        std::uninitialized_value_construct_n(recs_, n);
    }
    ~RecChunk()
    {
        std::destroy_n(recs_, n_);
        std::free(recs_);
    }
    RecChunk(const RecChunk&) = delete;
    RecChunk& operator=(const RecChunk&) = delete;
    Rec& operator[](std::size_t i) { return recs_[i]; }

private:
    Rec* recs_ = nullptr;
    std::size_t n_;
};

// Records live in chunks so that loading many costs few allocations and pointers stay put.
class RecPool {
public:
    Rec* New()
    {
        if (!free_.empty()) {
            Rec* r = free_.back();
            free_.pop_back();
            *r = Rec{};
            return r;
        }
        if (used_ == cap_)
            AddChunk(std::clamp<std::size_t>(cap_ * 2, 16, 4096));
        return &(*chunks_.back())[used_++];
    }
    void Reserve(std::size_t n)
    {
        if (cap_ - used_ < n)
            AddChunk(n);
    }
    void Free(Rec* r)
    {
        r->own.reset();
        free_.push_back(r);
    }
    void Clear()
    {
        chunks_.clear();
        free_.clear();
        used_ = cap_ = 0;
    }

private:
    void AddChunk(std::size_t n)
    {
        chunks_.push_back(std::make_unique<RecChunk>(n));
        used_ = 0;
        cap_ = n;
    }
    std::vector<std::unique_ptr<RecChunk>> chunks_;
    std::vector<Rec*> free_;
    std::size_t used_ = 0, cap_ = 0;
};

enum class Change : std::uint8_t { Insert, Modify, Delete };

} // namespace rd::memtable
