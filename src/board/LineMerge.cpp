/*
 * Merges two edited copies of a text against their common base, line by line. MergeLines takes a
 * shortcut when one side leaves nothing to merge; otherwise it gives each text a final line break,
 * splits the texts into line views and hands them to Merger. Merger diffs the base against each
 * side with DiffLists, which trims the shared prefix and suffix, numbers the middle lines through
 * Interner and runs DiffIds and MyersMarks on the numbers. It then sorts the hunks into changes
 * and pure insertions, joins overlapping changes into regions, and walks the base to emit agreed
 * runs, insertions and regions as MergePieces. The line views must outlive Merger, since agreed
 * runs are copied straight from the base text's bytes.
 */
#include "board/LineMerge.h"

#include <algorithm>
#include <unordered_map>

namespace rd {

namespace {
// Beyond this many differing lines the middle of a diff is taken as one change: coarser (more
// conflicts, never a lost line), and the trace stays within a few megabytes.
constexpr std::size_t kMaxEdits = 1000;

using Lines = std::vector<std::string_view>;

// Each line keeps its "\n"; a last line without one is kept as it is, and an empty text gives no
// lines. Example: "a\nb" gives "a\n" and "b".
Lines SplitLines(std::string_view text)
{
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Myers' greedy forward search over the middle a[0, n) / b[0, m), marking deleted and inserted
// lines. False when more than kMaxEdits edits would be needed.
bool MyersMarks(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& deleted,
                std::vector<char>& inserted)
{
    const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    // v[k] is the farthest x reached on diagonal k = x − y; offset shifts the diagonals
    // −maxD..maxD into the array.
    const long maxD = std::min<long>(n + m, static_cast<long>(kMaxEdits));
    const long offset = maxD + 1;
    std::vector<long> v(static_cast<std::size_t>(2 * offset + 1), 0);
    std::vector<std::vector<int>> trace; // trace[d]: v[-d..d] after step d
    auto at = [&](long k) -> long& { return v[static_cast<std::size_t>(k + offset)]; };
    long found = -1;
    for (long d = 0; d <= maxD && found < 0; ++d) {
        for (long k = -d; k <= d; k += 2) {
            // Steps down, which is an insertion taken from diagonal k+1, at the lower edge or when
            // k+1 reached further; otherwise steps right, which is a deletion from k−1. The snake
            // of equal lines then follows.
            long x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)])
                ++x, ++y;
            at(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        // The row copies v[−d..d] after step d, whether or not the end was found, so the walk back
        // can read the choice made at each step; memory grows with d squared, which kMaxEdits
        // bounds.
        std::vector<int>& row = trace.emplace_back(static_cast<std::size_t>(2 * d + 1));
        for (long k = -d; k <= d; ++k)
            row[static_cast<std::size_t>(k + d)] = static_cast<int>(at(k));
    }
    if (found < 0)
        return false;
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        const std::vector<int>& prev = trace[static_cast<std::size_t>(d - 1)];
        auto pv = [&](long k) -> long { return prev[static_cast<std::size_t>(k + d - 1)]; };
        const long k = x - y;
        // The forward test, repeated on the previous row, recovers the move. prevY of a down move
        // is the inserted line of b, and prevX of a right move is the deleted line of a.
        const bool down = k == -d || (k != d && pv(k - 1) < pv(k + 1));
        const long prevK = down ? k + 1 : k - 1;
        const long prevX = pv(prevK);
        const long prevY = prevX - prevK;
        if (down)
            inserted[static_cast<std::size_t>(prevY)] = 1;
        else
            deleted[static_cast<std::size_t>(prevX)] = 1;
        x = prevX, y = prevY;
    }
    return true;
}

// Example: a=[1,2,3,4] and b=[1,5,3,4] give pre 1, suf 2 and middles [2] and [5]; Myers ends at
// d=2 with one deletion and one insertion, and the walk gives the hunk {1,2,1,2}.
std::vector<LineHunk> DiffIds(const std::vector<int>& a, const std::vector<int>& b)
{
    std::size_t n = a.size(), m = b.size();
    std::size_t pre = 0;
    while (pre < n && pre < m && a[pre] == b[pre])
        ++pre;
    std::size_t suf = 0;
    // Bounding by n − pre and m − pre keeps the suffix off the prefix: a=[1,1] and b=[1] give pre
    // 1 and suf 0.
    while (suf < n - pre && suf < m - pre && a[n - 1 - suf] == b[m - 1 - suf])
        ++suf;
    const std::vector<int> midA(a.begin() + static_cast<long>(pre), a.end() - static_cast<long>(suf));
    const std::vector<int> midB(b.begin() + static_cast<long>(pre), b.end() - static_cast<long>(suf));
    std::vector<char> deleted(midA.size(), 0), inserted(midB.size(), 0);
    // Past the cap, every middle line counts as changed, so the whole middle becomes one hunk.
    if (!MyersMarks(midA, midB, deleted, inserted)) {
        std::fill(deleted.begin(), deleted.end(), 1);
        std::fill(inserted.begin(), inserted.end(), 1);
    }
    std::vector<LineHunk> hunks;
    std::size_t i = 0, j = 0;
    const std::size_t na = midA.size(), nb = midB.size();
    // Unmarked pairs advance together. A run of deletions and insertions, even interleaved, is
    // gathered into one hunk, so two hunks always have an unchanged line between them.
    while (i < na || j < nb) {
        if (i < na && j < nb && !deleted[i] && !inserted[j]) {
            ++i, ++j;
            continue;
        }
        const std::size_t bi = i, bj = j;
        while ((i < na && deleted[i]) || (j < nb && inserted[j])) {
            while (i < na && deleted[i])
                ++i;
            while (j < nb && inserted[j])
                ++j;
        }
        hunks.push_back({pre + bi, pre + i, pre + bj, pre + j});
    }
    return hunks;
}

class Interner {
public:
    std::vector<int> Ids(const Lines& lines)
    {
        std::vector<int> ids;
        ids.reserve(lines.size());
        for (auto l : lines)
            ids.push_back(map_.emplace(l, static_cast<int>(map_.size())).first->second);
        return ids;
    }

private:
    std::unordered_map<std::string_view, int> map_;
};

// The diff of two line lists: the lines both begin and end with are passed over as text, so that
// only the middle is numbered (most saves change a few lines of a long board).
std::vector<LineHunk> DiffLists(const Lines& a, const Lines& b)
{
    std::size_t pre = 0;
    while (pre < a.size() && pre < b.size() && a[pre] == b[pre])
        ++pre;
    std::size_t suf = 0;
    while (suf < a.size() - pre && suf < b.size() - pre && a[a.size() - 1 - suf] == b[b.size() - 1 - suf])
        ++suf;
    Interner interner;
    const auto ids = [&](const Lines& lines) {
        // The temporary list holds views into the texts, so the map's keys stay valid after it is
        // gone.
        return interner.Ids(Lines(lines.begin() + static_cast<long>(pre), lines.end() - static_cast<long>(suf)));
    };
    const std::vector<int> midA = ids(a);
    std::vector<LineHunk> hunks = DiffIds(midA, ids(b));
    // DiffIds counts within the middle, so each hunk is shifted back by the trimmed prefix.
    for (LineHunk& h : hunks) {
        h.baseBegin += pre, h.baseEnd += pre;
        h.otherBegin += pre, h.otherEnd += pre;
    }
    return hunks;
}

struct SideHunk {
    LineHunk h;
    int side; // 0 server, 1 mine
};

void Append(std::string& out, const Lines& lines, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        out.append(lines[i]);
}

class Merger {
public:
    Merger(const Lines& base, const Lines& server, const Lines& mine) : base_(base), sides_{&server, &mine}
    {
        // The server side is diffed first, so after the stable sort a server change precedes a
        // change from mine at the same base line; deletions count as changes.
        for (int s = 0; s < 2; ++s)
            for (const LineHunk& h : DiffLists(base, *sides_[s]))
                (h.baseBegin == h.baseEnd ? inserts_ : changes_).push_back({h, s});
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const SideHunk& x, const SideHunk& y) { return x.h.baseBegin < y.h.baseBegin; });
    }

    std::vector<MergePiece> Run()
    {
        // Regions: changes of either side that share a base line, joined.
        struct Region {
            std::size_t begin, end;
            std::vector<SideHunk> hunks;
        };
        std::vector<Region> regions;
        for (const SideHunk& c : changes_) {
            // The strict `<` means a change that starts where the region ends (an adjacent line)
            // opens a new region, so adjacent changes from both sides are both taken.
            if (!regions.empty() && c.h.baseBegin < regions.back().end) {
                regions.back().end = std::max(regions.back().end, c.h.baseEnd);
                regions.back().hunks.push_back(c);
            } else {
                regions.push_back({c.h.baseBegin, c.h.baseEnd, {c}});
            }
        }
        // An insertion strictly inside a region belongs to it; the others stand at their place.
        std::vector<std::vector<SideHunk>> freeAt(base_.size() + 1);
        std::size_t r = 0;
        std::stable_sort(inserts_.begin(), inserts_.end(), [](const SideHunk& x, const SideHunk& y) {
            return x.h.baseBegin != y.h.baseBegin ? x.h.baseBegin < y.h.baseBegin : x.side < y.side;
        });
        for (const SideHunk& ins : inserts_) {
            const std::size_t p = ins.h.baseBegin;
            // Inserts are sorted, so r only moves forward. An insertion at a region's begin stays
            // free before it, and one at its end stays free after it.
            while (r < regions.size() && regions[r].end <= p)
                ++r;
            if (r < regions.size() && regions[r].begin < p)
                regions[r].hunks.push_back(ins);
            else
                freeAt[p].push_back(ins);
        }
        std::size_t next = 0;
        for (std::size_t p = 0; p <= base_.size();) {
            EmitInsertions(freeAt[p]);
            // Insertions at p are emitted before a region that starts at p; those at a region's
            // end are emitted once p has jumped to that end.
            if (next < regions.size() && regions[next].begin == p) {
                EmitRegion(regions[next].begin, regions[next].end, regions[next].hunks);
                p = regions[next++].end;
                continue;
            }
            if (p == base_.size())
                break;
            // The agreed lines up to the next insertion or region, in one piece of the base text.
            std::size_t q = p + 1;
            const std::size_t stop = next < regions.size() ? regions[next].begin : base_.size();
            while (q < stop && freeAt[q].empty())
                ++q;
            // The base line views lie contiguously in one text, so lines p..q−1 are copied as one
            // byte range.
            Agreed().append(base_[p].data(),
                            static_cast<std::size_t>(base_[q - 1].data() + base_[q - 1].size() - base_[p].data()));
            p = q;
        }
        return std::move(pieces_);
    }

private:
    std::string& Agreed()
    {
        // Agreed text joins the last agreed piece, and a conflict starts a new one, so two agreed
        // pieces never sit side by side.
        if (pieces_.empty() || pieces_.back().conflict)
            pieces_.emplace_back();
        return pieces_.back().text;
    }

    std::string Lines(const SideHunk& h) const
    {
        std::string out;
        Append(out, *sides_[h.side], h.h.otherBegin, h.h.otherEnd);
        return out;
    }

    // Both sides' insertions at one place: the server's first; the same lines once.
    void EmitInsertions(const std::vector<SideHunk>& here)
    {
        std::vector<std::string> texts;
        for (const SideHunk& h : here) {
            std::string t = Lines(h);
            // Equal texts are kept once, in sorted order with the server first: both sides
            // inserting "x\n" at one place gives a single "x\n".
            if (std::find(texts.begin(), texts.end(), t) == texts.end())
                texts.push_back(std::move(t));
        }
        for (const auto& t : texts)
            Agreed().append(t);
    }

    // Base lines [begin, end) with one side's changes and insertions of the region applied.
    std::string Version(std::size_t begin, std::size_t end, const std::vector<SideHunk>& hunks, int side) const
    {
        std::vector<SideHunk> own;
        for (const SideHunk& h : hunks)
            if (h.side == side)
                own.push_back(h);
        std::sort(own.begin(), own.end(),
                  [](const SideHunk& x, const SideHunk& y) { return x.h.baseBegin < y.h.baseBegin; });
        std::string out;
        std::size_t q = begin;
        for (const SideHunk& h : own) {
            Append(out, base_, q, h.h.baseBegin);
            out += Lines(h);
            q = h.h.baseEnd;
        }
        Append(out, base_, q, end);
        return out;
    }

    void EmitRegion(std::size_t begin, std::size_t end, const std::vector<SideHunk>& hunks)
    {
        bool changed[2] = {false, false};
        for (const SideHunk& h : hunks)
            if (h.h.baseBegin != h.h.baseEnd)
                changed[h.side] = true;
        // Each region holds at least one change, so when only one side has changes the other has
        // only insertions, and otherwise both sides changed.
        if (changed[0] != changed[1]) {
            // One side changed these lines; the other only inserted inside them: its lines follow.
            const int side = changed[0] ? 0 : 1;
            Agreed().append(Version(begin, end, hunks, side));
            for (const SideHunk& h : hunks)
                if (h.side != side)
                    Agreed().append(Lines(h));
            return;
        }
        // Example: base "a\nb\nc\n", mine "a\nB\nc\n" and server "a\nX\nc\n" give a region [1,2)
        // with both changes; the versions "X\n" and "B\n" differ, so the pieces are "a\n", the
        // conflict and "c\n".
        std::string server = Version(begin, end, hunks, 0);
        std::string mine = Version(begin, end, hunks, 1);
        if (server == mine) {
            Agreed().append(server);
            return;
        }
        MergePiece c;
        c.conflict = true;
        c.mine = std::move(mine);
        c.server = std::move(server);
        pieces_.push_back(std::move(c));
    }

    const rd::Lines& base_;
    const rd::Lines* sides_[2];
    std::vector<SideHunk> changes_, inserts_;
    std::vector<MergePiece> pieces_;
};

bool EndsWithBreak(std::string_view t)
{
    // An empty text counts as ended, so Completed adds nothing to it.
    return t.empty() || t.back() == '\n';
}

// `t` ending in a line break: itself, or a copy in `store` with `lineEnd` added.
std::string_view Completed(std::string_view t, std::string_view lineEnd, std::string& store)
{
    if (EndsWithBreak(t))
        return t;
    // The returned view points into `store`, so MergeLines keeps bStore, mStore and sStore alive
    // for the whole merge.
    store.reserve(t.size() + lineEnd.size());
    store.assign(t).append(lineEnd);
    return store;
}
} // namespace

std::vector<LineHunk> DiffLines(const std::vector<std::string_view>& base, const std::vector<std::string_view>& other)
{
    return DiffLists(base, other);
}

bool LineMergeResult::HasConflicts() const
{
    return ConflictCount() > 0;
}

int LineMergeResult::ConflictCount() const
{
    return static_cast<int>(
        std::count_if(pieces.begin(), pieces.end(), [](const MergePiece& p) { return p.conflict; }));
}

std::string LineMergeResult::Resolved(ConflictSide side) const
{
    std::string out;
    for (const MergePiece& p : pieces) {
        // Agreed pieces are always copied; only conflicts depend on `side`.
        if (!p.conflict)
            out += p.text;
        else if (side == ConflictSide::Mine)
            out += p.mine;
        else if (side == ConflictSide::Server)
            out += p.server;
        else
            out.append(p.server).append(p.mine);
    }
    return out;
}

std::string LineMergeResult::Marked(const std::string& mineLabel, const std::string& serverLabel,
                                    const std::string& lineEnd) const
{
    std::string out;
    for (const MergePiece& p : pieces) {
        if (!p.conflict) {
            out += p.text;
            continue;
        }
        // Mine comes before the server here; every version consists of completed lines, so each
        // marker starts its own line.
        const std::string_view marked[] = {
            "<<<<<<< ", mineLabel, lineEnd, p.mine, "=======", lineEnd, p.server, ">>>>>>> ", serverLabel, lineEnd};
        for (const std::string_view part : marked)
            out += part;
    }
    return out;
}

LineMergeResult MergeLines(std::string_view base, std::string_view mine, std::string_view server)
{
    LineMergeResult result;
    auto whole = [&](std::string_view t) {
        result.pieces.push_back({false, std::string(t), {}, {}});
        return result;
    };
    // The shortcuts return the bytes exactly as given, with no CR LF added: a server equal to base
    // or to mine leaves mine with everything, and an unchanged mine takes the server's text.
    if (server == base || server == mine)
        return whole(mine);
    if (mine == base)
        return whole(server);
    constexpr std::string_view kLineEnd = "\r\n";
    std::string bStore, mStore, sStore;
    // Completing the last line keeps an added line from looking like a change: base "a" with mine
    // "a\r\nb" becomes "a\r\n" against "a\r\n","b\r\n", which is a pure insertion.
    const std::string_view b = Completed(base, kLineEnd, bStore), m = Completed(mine, kLineEnd, mStore),
                           s = Completed(server, kLineEnd, sStore);
    const rd::Lines baseLines = SplitLines(b), mineLines = SplitLines(m), serverLines = SplitLines(s);
    result.pieces = Merger(baseLines, serverLines, mineLines).Run();
    // Both sides ended without a line break: so does the merge.
    if (!EndsWithBreak(mine) && !EndsWithBreak(server) && !result.pieces.empty() && !result.pieces.back().conflict) {
        std::string& t = result.pieces.back().text;
        if (t.ends_with(kLineEnd))
            t.resize(t.size() - kLineEnd.size());
    }
    return result;
}

} // namespace rd
