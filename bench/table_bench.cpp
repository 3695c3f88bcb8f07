// The table component against plain file access and against SQLite, measured in the same run:
//  - load and save of 100,000 recipient records (cb_senduser) against a plain sequential read
//    and a plain sequential write (with fsync, as a save promises durability) of the same bytes;
//  - keyed replacement (Locate on gbid;SendSeq ignoring case, then Edit/Post or Append/Post) of
//    10,000 records into tables of 10,000 and 100,000 records, whose ratio shows how it grows with N;
//  - one keyed record replacement saved (Locate, Edit/Post, commit, save) in a table of 100,000
//    records, against SQLite doing the same in one transaction (journal_mode=DELETE, synchronous=FULL):
//    CPU time and bytes written (the process's write counter) per replacement;
//  - a save of 10,000, 100,000 and 1,000,000 records after a command's change (one record
//    changed near the end, one appended) against writing the same bytes (the table after the same
//    changes, round by round) to a temporary file, fsync and rename; the same with the first record
//    outgrowing its slot for comparison; the baseline itself beside a plain write+fsync of the bytes;
//  - a load against a raw read of the bytes plus their checksum (the format's block sums);
//  - the first searches on a table just loaded, which scan, against the one that builds a lookup.
// Every ratio is of CPU time (user+system). Goals: load and save each at least 0.25 of the plain
// throughput (at most 4 times the CPU); the N=100,000 replacement under 15 times the N=10,000 one; save
// at most 1.5 times write-temp+fsync+rename; load at most 1.5 times read+checksum; the single replacement
// at most the CPU of SQLite's and at most 4 times its bytes written.
#include "BenchSupport.h"

#include "store/Schema.h"
#include "store/Table.h"
#include "store/TableFile.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace rd;

namespace {

constexpr int kRecords = 100000;
constexpr int kReplace = 10000;

std::string Folder()
{
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rdbench.XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        return tmpl + "/";
    }();
    return dir;
}

std::string Gbid(int circular)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "2024%02d%02d%02d%02d%02duser%03d", 1 + circular % 12, 1 + circular % 28,
                  circular % 24, circular % 60, (circular / 60) % 60, circular % 500);
    return buf;
}

// One recipient record per (circular, position): ten recipients per circular.
void SetRecipient(TMemTable& t, int i, bool confirmed)
{
    const int circular = i / 10, seq = i % 10 + 1;
    t.FieldByName(rd::field::kGbid).SetAsString(Gbid(circular));
    t.FieldByName(rd::field::kSendSeq).SetAsInteger(seq);
    t.FieldByName(rd::field::kSendUserID).SetAsString("user" + std::to_string(i % 500));
    t.FieldByName(rd::field::kSendUserName).SetAsString("山田 太郎" + std::to_string(i % 500));
    t.FieldByName(rd::field::kComment).SetAsString(confirmed ? "確認しました。よろしくお願いします。" : "");
    t.FieldByName(rd::field::kCheckDate).SetAsString(confirmed ? "2024/03/04 05:06:07" : "");
    t.FieldByName(rd::field::kKairanFlg).SetAsBoolean(true);
}

std::string TableBytes(int records)
{
    TMemTable t(schema::FieldsOf(schema::kSendUser));
    for (int i = 0; i < records; ++i) {
        t.Append();
        SetRecipient(t, i, i % 2 == 0);
        t.Post();
    }
    t.CommitChanges();
    return t.SaveToStream();
}

const std::string& TableOf(int n)
{
    static std::map<int, std::string> tables;
    auto it = tables.find(n);
    if (it == tables.end())
        it = tables.emplace(n, TableBytes(n)).first;
    return it->second;
}

std::string PathOf(int n)
{
    std::string path = Folder() + "t" + std::to_string(n) + ".gbd";
    if (!std::filesystem::exists(path)) {
        TMemTable t;
        t.LoadFromStream(TableOf(n));
        t.SaveToFile(path);
    }
    return path;
}

// The baselines' raw read: the whole file into a buffer allocated once and touched before the
// first round, so that every size reads into warm memory (left to the allocator, a large buffer
// came from fresh pages in some runs and not in others).
class RawRead {
public:
    explicit RawRead(std::size_t size) : buf_(new char[size]), size_(size) { std::memset(buf_.get(), 0, size); }
    std::string_view From(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        ssize_t r;
        while (got < size_ && (r = ::read(fd, buf_.get() + got, size_ - got)) > 0)
            got += static_cast<std::size_t>(r);
        ::close(fd);
        return {buf_.get(), got};
    }

private:
    std::unique_ptr<char[]> buf_;
    std::size_t size_;
};

void PlainRead(benchmark::State& state)
{
    const std::string path = PathOf(kRecords);
    RawRead raw(TableOf(kRecords).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(raw.From(path).data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(TableOf(kRecords).size()));
}

// The baselines' plain write: the whole file written, then synced.
void WriteAndSync(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::size_t done = 0;
    ssize_t r;
    while (done < bytes.size() && (r = ::write(fd, bytes.data() + done, bytes.size() - done)) > 0)
        done += static_cast<std::size_t>(r);
    ::fsync(fd);
    ::close(fd);
}

// A plain write of n records' bytes over the same file, synced.
void PlainWrite(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = Folder() + "plain.bin";
    const std::string& bytes = TableOf(n);
    WriteAndSync(path, bytes); // the first round, like every other, finds the file there
    for (auto _ : state) {
        WriteAndSync(path, bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// A whole table written: the file is removed before each round (a save over a file that already holds
// the same content finds nothing to write).
void Save(benchmark::State& state)
{
    const std::string path = Folder() + "saved.gbd";
    TMemTable t;
    t.LoadFromStream(TableOf(kRecords));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        t.SaveToFile(path); // journal, in place, both synced
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(TableOf(kRecords).size()));
}

// Half of the incoming records replace existing ones (same gbid;SendSeq, other case and a new
// confirmation), half are new.
void KeyedReplace(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string base = TableBytes(n);
    TMemTable incoming(schema::FieldsOf(schema::kSendUser));
    for (int k = 0; k < kReplace; ++k) {
        int i = k % 2 == 0 ? (k * 7919) % n : n + k; // existing or new
        incoming.Append();
        SetRecipient(incoming, i, true);
        if (k % 4 == 0)
            incoming.FieldByName(rd::field::kGbid).SetAsString(Gbid(i / 10).replace(14, 4, "USER"));
        incoming.Post();
    }
    incoming.CommitChanges();

    std::unique_ptr<TMemTable> target;
    for (auto _ : state) {
        state.PauseTiming();
        target = std::make_unique<TMemTable>(); // the previous one goes outside the timing
        target->LoadFromStream(base);
        state.ResumeTiming();
        for (incoming.First(); !incoming.Eof(); incoming.Next()) {
            if (target->Locate(rd::field::kGbidSendSeq, {incoming.Fields(0).Value(), incoming.Fields(1).Value()}, true))
                target->Edit();
            else
                target->Append();
            for (int f = 0; f < incoming.FieldCount(); ++f)
                target->Fields(f).SetValue(incoming.Fields(f).Value());
            target->Post();
        }
        benchmark::DoNotOptimize(target->ChangeCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kReplace));
}

// Tables of n records, built once each.
// A command's change: the last record gets a confirmation, one record is appended; or (front)
// the first record's comment grows, which moves every later byte.
void Change(TMemTable& t, int round, bool front)
{
    if (front) {
        t.First();
        t.Edit();
        t.FieldByName(rd::field::kComment).SetAsString("確認しました。" + std::to_string(round));
        t.Post();
        return;
    }
    t.Last();
    t.Edit();
    t.FieldByName(rd::field::kCheckDate).SetAsString(round % 2 ? "2024/03/04 05:06:07" : "2024/03/04 05:06:08");
    t.Post();
    t.Append();
    SetRecipient(t, t.RecordCount() + round, false);
    t.Post();
}

void SaveChanged(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool front = state.range(1) != 0;
    const std::string path = PathOf(n) + (front ? ".front" : ".end");
    std::filesystem::copy_file(PathOf(n), path, std::filesystem::copy_options::overwrite_existing);
    TMemTable t;
    t.LoadFromFile(path);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Change(t, ++round, front);
        state.ResumeTiming();
        t.SaveToFile(path);
    }
    std::filesystem::remove(path);
}

// The same bytes as SaveChanged's save of the same round (the table after the same changes) to a
// temporary file, synced, renamed over the target, and the folder synced: without that last sync the
// rename is not durable, and the freeing of the replaced file's blocks, which a plain write over the
// file pays for in its own sync, was left to the file system's next commit outside the measurement.
void TempRename(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = Folder() + "renamed.bin", temp = path + ".tmp";
    TMemTable t;
    t.LoadFromStream(TableOf(n));
    int round = 0;
    std::string bytes;
    WriteAndSync(path, TableOf(n)); // the first round replaces a file of this size too
    for (auto _ : state) {
        state.PauseTiming();
        Change(t, ++round, false);
        bytes = t.SaveToStream();
        state.ResumeTiming();
        WriteAndSync(temp, bytes);
        ::rename(temp.c_str(), path.c_str());
        const int dir = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
}

// Bytes this process has handed to write calls so far.
long long WrittenSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

constexpr int kReplaceOnce = 100000;

// One confirmation of record i: a comment and a date, of a length that changes from round to round.
std::string CommentOf(int round)
{
    return "確認しました。" + std::string(static_cast<std::size_t>(round % 7), '!');
}

// One keyed replacement saved: the table of 100,000 records open with its lookup built (as the
// database is open with its index), Locate, Edit/Post, commit, save through the journal.
void ReplaceOne(benchmark::State& state)
{
    const std::string path = Folder() + "replace.gbd";
    std::filesystem::copy_file(PathOf(kReplaceOnce), path, std::filesystem::copy_options::overwrite_existing);
    TMemTable t;
    t.LoadFromFile(path);
    for (int k = 0; k < 5; ++k) // the fifth search on the same fields builds the lookup
        t.Locate(rd::field::kGbidSendSeq, {Gbid(k), 1}, true);
    int round = 0;
    const long long before = WrittenSoFar();
    for (auto _ : state) {
        const int i = (++round * 7919) % kReplaceOnce;
        if (!t.Locate(rd::field::kGbidSendSeq, {Gbid(i / 10), i % 10 + 1}, true))
            std::abort();
        t.Edit();
        t.FieldByName(rd::field::kComment).SetAsString(CommentOf(round));
        t.FieldByName(rd::field::kCheckDate).SetAsString("2024/05/06 07:08:09");
        t.Post();
        t.CommitChanges();
        t.SaveToFile(path);
    }
    state.counters["written"] =
        benchmark::Counter(static_cast<double>(WrittenSoFar() - before), benchmark::Counter::kAvgIterations);
}

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The same in SQLite: the same records, the key as primary key, one UPDATE in one transaction.
void SqliteReplaceOne(benchmark::State& state)
{
    const std::string path = Folder() + "replace.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                       "CREATE TABLE cb_senduser (gbid TEXT, SendSeq INTEGER, SendUserID TEXT, SendUserName TEXT,"
                       " Comment TEXT, CheckDate TEXT, KairanFlg INTEGER, PRIMARY KEY (gbid, SendSeq));",
                       nullptr, nullptr, nullptr),
          db);
    {
        TMemTable t;
        t.LoadFromStream(TableOf(kReplaceOnce));
        sqlite3_stmt* insert = nullptr;
        Check(
            sqlite3_prepare_v2(db, "INSERT INTO cb_senduser VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &insert, nullptr),
            db);
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        for (t.First(); !t.Eof(); t.Next()) {
            for (int f = 0; f < t.FieldCount(); ++f) {
                const Variant v = t.Fields(f).Value();
                if (v.IsNull())
                    sqlite3_bind_null(insert, f + 1);
                else if (v.IsText())
                    sqlite3_bind_text(insert, f + 1, v.TextView().data(), static_cast<int>(v.TextView().size()),
                                      SQLITE_TRANSIENT);
                else
                    sqlite3_bind_int64(insert, f + 1, v.AsInteger());
            }
            Check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_finalize(insert);
    }
    sqlite3_stmt* update = nullptr;
    Check(sqlite3_prepare_v2(db, "UPDATE cb_senduser SET Comment = ?1, CheckDate = ?2 WHERE gbid = ?3 AND SendSeq = ?4",
                             -1, &update, nullptr),
          db);
    int round = 0;
    const long long before = WrittenSoFar();
    for (auto _ : state) {
        const int i = (++round * 7919) % kReplaceOnce;
        const std::string comment = CommentOf(round), gbid = Gbid(i / 10);
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_bind_text(update, 1, comment.data(), static_cast<int>(comment.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, "2024/05/06 07:08:09", -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, gbid.data(), static_cast<int>(gbid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 4, i % 10 + 1);
        Check(sqlite3_step(update), db);
        if (sqlite3_changes(db) != 1)
            std::abort();
        sqlite3_reset(update);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    state.counters["written"] =
        benchmark::Counter(static_cast<double>(WrittenSoFar() - before), benchmark::Counter::kAvgIterations);
    sqlite3_finalize(update);
    sqlite3_close(db);
}

// The first `range(0)` searches by gbid on a table of 100,000 records just loaded: the first ones
// scan the records, a repeated one builds the lookup.
void FirstSearches(benchmark::State& state)
{
    const int searches = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto t = std::make_unique<TMemTable>();
        t->LoadFromStream(TableOf(kRecords));
        state.ResumeTiming();
        for (int k = 0; k < searches; ++k)
            benchmark::DoNotOptimize(t->Locate(rd::field::kGbid, {Gbid(k * 7919 % (kRecords / 10))}, true));
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}

void LoadAt(benchmark::State& state)
{
    const std::string path = PathOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TMemTable t;
        t.LoadFromFile(path);
        benchmark::DoNotOptimize(t.RecordCount());
    }
}

void ReadAndChecksum(benchmark::State& state)
{
    const std::string path = PathOf(static_cast<int>(state.range(0)));
    RawRead raw(TableOf(static_cast<int>(state.range(0))).size());
    for (auto _ : state) {
        const std::string_view bytes = raw.From(path);
        benchmark::DoNotOptimize(tablefile::BlockChecksum(bytes.substr(0, bytes.size() - tablefile::kTrailerSize)));
    }
}

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PlainWrite)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ReplaceOne)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(SqliteReplaceOne)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(Save)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(KeyedReplace)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(TempRename)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(SaveChanged)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(ReadAndChecksum)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(FirstSearches)->Arg(1)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(LoadAt)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's CPU time (user+system) per iteration, in its unit, and its counters to print the ratios at the
// end: wall time on a shared machine measures the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                seconds[r.benchmark_name()] = r.GetAdjustedCPUTime();
                for (const auto& [name, counter] : r.counters)
                    counters[r.benchmark_name() + ":" + name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> counters;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.seconds;
    auto time = [&](const std::string& name) {
        for (const auto& [key, t] : s)
            if (key == name || key.rfind(name + "/", 0) == 0)
                return t;
        return 0.0;
    };
    auto ratio = [&](const char* num, const char* den) { return time(den) > 0 ? time(num) / time(den) : 0.0; };
    std::printf("\nTable of %d recipient records, %.1f MB\n", kRecords,
                static_cast<double>(TableOf(kRecords).size()) / 1e6);
    const char* const sizes[] = {"10000", "100000", "1000000"};
    for (const std::string num : sizes)
        std::printf("save of %s records with the first one outgrowing its slot / write-temp+fsync+rename: %.2f (for "
                    "comparison)\n",
                    num.c_str(), ratio(("SaveChanged/" + num + "/1").c_str(), ("TempRename/" + num).c_str()));
    for (const std::string num : sizes)
        std::printf("baseline check, write-temp+fsync+rename / plain write+fsync of %s records: %.2f (at least "
                    "about 1)\n",
                    num.c_str(), ratio(("TempRename/" + num).c_str(), ("PlainWrite/" + num).c_str()));
    auto counter = [&](const std::string& name, const std::string& which) {
        for (const auto& [key, value] : reporter.counters)
            if (key == name + ":" + which || (key.rfind(name + "/", 0) == 0 && key.ends_with(":" + which)))
                return value;
        return 0.0;
    };
    const double ours = counter("ReplaceOne", "written"), theirs = counter("SqliteReplaceOne", "written");
    std::printf("one keyed replacement: %.0f bytes written, SQLite %.0f; CPU %.1f us, SQLite %.1f us\n", ours, theirs,
                time("ReplaceOne"), time("SqliteReplaceOne"));
    std::printf("building the lookup of %d records at the fifth search: as long as %.1f single searches (for "
                "comparison)\n",
                kRecords,
                (time("FirstSearches/5") - time("FirstSearches/4")) / std::max(time("FirstSearches/1"), 1e-12));
    std::printf("\n");
    const auto goal = rd::bench::Goal;
    for (const std::string num : sizes) {
        goal("save " + num + " records after a change near the end / write-temp+fsync+rename",
             ratio(("SaveChanged/" + num + "/0").c_str(), ("TempRename/" + num).c_str()), 1.5);
        goal("load " + num + " records / read+checksum",
             ratio(("LoadAt/" + num).c_str(), ("ReadAndChecksum/" + num).c_str()), 1.5);
    }
    // Throughput at least 0.25 of the plain one: time at most 4 times.
    goal("load / plain read of " + std::to_string(kRecords) + " records",
         ratio(("LoadAt/" + std::to_string(kRecords)).c_str(), "PlainRead"), 4);
    goal("save / plain write+fsync of " + std::to_string(kRecords) + " records",
         ratio("Save", ("PlainWrite/" + std::to_string(kRecords)).c_str()), 4);
    goal("one keyed replacement in " + std::to_string(kReplaceOnce) + " records, CPU / SQLite's",
         ratio("ReplaceOne", "SqliteReplaceOne"), 1);
    goal("one keyed replacement in " + std::to_string(kReplaceOnce) + " records, bytes written / SQLite's",
         theirs > 0 ? ours / theirs : 0, 4);
    goal("keyed replacement of " + std::to_string(kReplace) + ", time N=100000 / N=10000 (linear would be 10)",
         ratio("KeyedReplace/100000", "KeyedReplace/10000"), 15);
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
    return 0;
}
