#pragma once
// Binds a table to a table file: an exclusive hold on a shared file from reading to writing back
// (open-file-description write lock), or a plain load/save of a local file (read lock while read).
#include "store/Table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// An open file descriptor with an OFD lock; closing it frees the lock.
class HeldFile {
public:
    HeldFile() = default;
    HeldFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    HeldFile(HeldFile&& o) noexcept;
    HeldFile& operator=(HeldFile&& o) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Opens an existing file read-write with an exclusive lock, retrying until `seconds` whole
// seconds have passed (0 or less: without end); then throws
// "接続タイムアウトになりました。[" + path + "]".
HeldFile OpenWithRetry(const std::string& path, int seconds);

// The period every caller uses; tests lower it so a time-out does not take 30 seconds.
int HoldRetrySeconds();
void SetHoldRetrySeconds(int seconds);

class TFileDataSet {
public:
    explicit TFileDataSet(TMemTable& table);
    ~TFileDataSet(); // does not release: callers Release (HeldTable does it for them)

    void OpenHeld(const std::string& path);
    void OpenHeld();
    // One attempt without waiting: false, holding nothing, when another open has the file (or it
    // is missing); throws as OpenHeld for a file that cannot be read.
    bool TryOpenHeld(const std::string& path);
    void SaveHeld(); // "保存するファイルがありません。" without a hold
    void Release();
    void LoadPlain(const std::string& path);
    void LoadPlain();
    // Only the records of `path` whose field `field` holds `value` (ASCII letters in any case),
    // read without taking the whole file into memory. The table is left bound to no file: a part
    // must never be saved over the whole.
    void LoadPlainWhere(const std::string& path, const std::string& field, const std::string& value);
    void SavePlain(const std::string& path);
    void SavePlain();
    void DiscardEdits();
    // What LoadPlain(path) then TMemTable::ScanTexts on the fields named `fields` would visit,
    // straight from the file's checked bytes, without building a table (throws as LoadPlain, and
    // for a field the file lacks).
    static void ScanPlain(const std::string& path, const std::vector<std::string>& fields,
                          const std::function<void(const std::string_view* values)>& visit);
    // The same a piece of the file at a time, in the order of the file's slots rather than of the
    // records: for what does not depend on the order. A file found damaged after some visits
    // throws as ScanPlain does; the caller drops what it gathered.
    static void ScanPlainInFileOrder(const std::string& path, const std::vector<std::string>& fields,
                                     const std::function<void(const std::string_view* values)>& visit);

    bool Holding() const { return held_.IsOpen(); }
    TMemTable& Table() { return table_; }

private:
    void Adopt(HeldFile held, const std::string& target);

    TMemTable& table_;
    HeldFile held_;
    std::uint64_t heldGeneration_ = 0; // the table's content generation as the held file has it
};

// The shared-change pattern in one object: holds the file for its lifetime and releases it on
// every path, also when the command ends with an error.
class HeldTable {
public:
    explicit HeldTable(const std::string& path) : set_(table_) { set_.OpenHeld(path); }
    // Without waiting: Held() tells whether the file could be taken.
    struct TryOnce {};
    HeldTable(const std::string& path, TryOnce) : set_(table_) { set_.TryOpenHeld(path); }
    bool Held() const { return set_.Holding(); }
    ~HeldTable() { set_.Release(); }
    HeldTable(const HeldTable&) = delete;
    HeldTable& operator=(const HeldTable&) = delete;
    TMemTable& operator*() { return table_; }
    TMemTable* operator->() { return &table_; }
    TMemTable& Table() { return table_; }
    void Save() { set_.SaveHeld(); }
    void Discard() { set_.DiscardEdits(); }

private:
    TMemTable table_;
    TFileDataSet set_;
};

} // namespace rd
