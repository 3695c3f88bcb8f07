#include "circular/Search.h"

#include "circular/Stalled.h"
#include "store/FileDataSet.h"
#include "store/Fields.h"
#include "store/Schema.h"
#include "store/TableScan.h"
#include "util/Error.h"
#include "util/Text.h"
#include "util/TextFold.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace rd {

namespace {

constexpr std::size_t kMaxWords = 64;

// The first eight bytes of `text` as a number that orders as the text does (zeros after its end).
std::uint64_t BigEndianPrefix(std::string_view text)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = (v << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return v;
}

// A text kept in the search's one arena: its offset and length.
struct Span {
    std::uint32_t offset = 0, length = 0;
};

// A header that passed the filters read from the header itself; whether it is found is known
// once its attachments and recipients have been read too.
struct Candidate {
    Span gbid, createDate, author, subject;
    std::uint8_t folder = 0; // index in CircularFolders()
    std::uint64_t found = 0; // one bit per word
    int next = -1;           // the next candidate with the same gbid (another folder)
    bool readCheck = false, sequential = false, hasAttachments = false, waiting = false;
    std::string lastCheck; // the latest CheckDate; 回覧中 only (its picture)
};

// Words without repeats, and without a word that lies inside a longer one (where the longer
// matches, so does the shorter).
std::vector<std::string> NeededWords(std::vector<std::string> words)
{
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<std::string> needed;
    for (auto& w : words) {
        if (w.empty())
            continue;
        const bool inside = std::any_of(needed.begin(), needed.end(),
                                        [&](const std::string& longer) { return longer.find(w) != std::string::npos; });
        if (!inside)
            needed.push_back(std::move(w));
    }
    if (needed.size() > kMaxWords)
        throw Error(kTooManyWordsText);
    return needed;
}

class Searcher {
public:
    Searcher(const std::string& local, const SearchQuery& query, int stopTime)
        : local_(local), query_(query), words_(NeededWords(query.words)), stopTime_(stopTime),
          all_(words_.size() == kMaxWords ? ~std::uint64_t(0) : (std::uint64_t(1) << words_.size()) - 1)
    {
        // Multi-byte words share their lead bytes with most of a Japanese text: a search that
        // skips ahead by the word's last bytes looks at far fewer places than one by its first.
        for (const std::string& w : words_)
            searchers_.emplace_back(std::string_view(w).begin(), std::string_view(w).end());
        if (!query.from.empty())
            from_ = query.from + " 00:00:00";
        if (!query.to.empty())
            to_ = query.to + " 23:59:59";
    }

    std::vector<SearchHit> Run()
    {
        const auto& folders = CircularFolders();
        for (std::size_t f = 0; f < folders.size(); ++f)
            if (query_.folder.empty() || query_.folder == folders[f].name)
                ScanHeaders(static_cast<std::uint8_t>(f));
        IndexCandidates();
        for (std::size_t f = 0; f < folders.size(); ++f)
            if (query_.folder.empty() || query_.folder == folders[f].name)
                ScanAttachments(static_cast<std::uint8_t>(f));
        ScanRecipients();
        return Hits();
    }

private:
    std::string_view Text(Span s) const { return std::string_view(arena_).substr(s.offset, s.length); }
    Span Keep(std::string_view text)
    {
        const Span s{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(text.size())};
        arena_.append(text);
        return s;
    }

    // Marks in `found` the words the folded text holds.
    void Match(std::string_view text, std::uint64_t& found)
    {
        if ((found & all_) == all_ || text.empty())
            return;
        const std::string_view folded = FoldedView(text, folded_);
        for (std::size_t k = 0; k < words_.size(); ++k)
            if (!(found & (std::uint64_t(1) << k)) &&
                std::search(folded.begin(), folded.end(), searchers_[k]) != folded.end())
                found |= std::uint64_t(1) << k;
    }

    // What the header filters look at of one header record.
    struct HeaderFacts {
        std::string_view date;
        std::string_view folder;
        bool sequential = false;
        bool read = false;
    };

    bool PassesHeaderFilters(const HeaderFacts& h) const
    {
        if ((!from_.empty() || !to_.empty()) && h.date.empty())
            return false;
        if (!from_.empty() && h.date < from_)
            return false;
        if (!to_.empty() && h.date > to_)
            return false;
        if (query_.kind == SearchKind::Broadcast && h.sequential)
            return false;
        if (query_.kind == SearchKind::Sequential && !h.sequential)
            return false;
        if (query_.state == SearchState::Unread &&
            (h.read || (h.folder != folder::kUnconfirmed && h.folder != folder::kConfirmed)))
            return false;
        return true;
    }

    void ScanHeaders(std::uint8_t f)
    {
        const char* name = CircularFolders()[f].name;
        ScanPlainValues(
            local_ + name + "/" + schema::kHeader,
            {field::kGbid, field::kCreateDate, field::kCreateUserName, field::kSubject, field::kRemark,
             field::kWorkFlowFlg, field::kReadCheck},
            [&](const ScannedValue* v) {
                const bool sequential = v[5].truth, read = v[6].truth;
                if (!PassesHeaderFilters({.date = v[1].text, .folder = name, .sequential = sequential, .read = read}))
                    return;
                Candidate c;
                c.folder = f;
                c.sequential = sequential;
                c.readCheck = read;
                Match(v[3].text, c.found);
                Match(v[2].text, c.found);
                Match(v[4].text, c.found);
                c.gbid = Keep(v[0].text);
                c.createDate = Keep(v[1].text);
                c.author = Keep(v[2].text);
                c.subject = Keep(v[3].text);
                candidates_.push_back(std::move(c));
            });
    }

    // gbid -> first candidate, the others chained through `next`; made once the arena is full.
    // Open addressing in one array: a node per circular would cost more than the scan it serves.
    void IndexCandidates()
    {
        std::size_t size = 16;
        while (size < candidates_.size() * 2)
            size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (int i = static_cast<int>(candidates_.size()) - 1; i >= 0; --i) {
            Candidate& c = candidates_[static_cast<std::size_t>(i)];
            const std::string_view gbid = Text(c.gbid);
            Slot& slot = SlotOf(gbid, std::hash<std::string_view>{}(gbid));
            c.next = slot.first;
            slot.first = i;
        }
    }

    struct Slot {
        std::size_t hash = 0;
        int first = -1; // -1: empty
    };

    // The slot of `gbid`: where it stands, else the empty one where it would go.
    Slot& SlotOf(std::string_view gbid, std::size_t hash)
    {
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.first < 0 || (slot.hash == hash && Text(At(slot.first).gbid) == gbid)) {
                slot.hash = hash;
                return slot;
            }
        }
    }

    // The first candidate of `gbid`, or -1. Records of one circular stand together in a table,
    // so the last answer is kept.
    int First(std::string_view gbid)
    {
        if (gbid != lastGbid_) {
            lastGbid_.assign(gbid);
            lastFirst_ = SlotOf(gbid, std::hash<std::string_view>{}(gbid)).first;
        }
        return lastFirst_;
    }

    Candidate& At(int i) { return candidates_[static_cast<std::size_t>(i)]; }
    const Candidate& At(int i) const { return candidates_[static_cast<std::size_t>(i)]; }

    void ScanAttachments(std::uint8_t f)
    {
        if (candidates_.empty())
            return;
        TFileDataSet::ScanPlain(local_ + CircularFolders()[f].name + "/" + schema::kAddFile,
                                {field::kGbid, field::kFileName}, [&](const std::string_view* v) {
                                    for (int i = First(v[0]); i >= 0; i = At(i).next) {
                                        Candidate& c = At(i);
                                        if (c.folder != f)
                                            continue;
                                        c.hasAttachments = true;
                                        Match(AttachmentCaption(v[1]), c.found);
                                    }
                                });
    }

    void ScanRecipients()
    {
        if (candidates_.empty())
            return;
        const auto circulating =
            static_cast<std::uint8_t>(FindCircularFolder(folder::kCirculating) - CircularFolders().data());
        TFileDataSet::ScanPlain(local_ + schema::kSendUser, {field::kGbid, field::kComment, field::kCheckDate},
                                [&](const std::string_view* v) {
                                    const int first = First(v[0]);
                                    if (first < 0)
                                        return;
                                    // One comment counts for every folder the circular stands in;
                                    // it is looked through only for words one of them still lacks.
                                    std::uint64_t found = all_;
                                    for (int i = first; i >= 0; i = At(i).next)
                                        found &= At(i).found;
                                    Match(v[1], found);
                                    for (int i = first; i >= 0; i = At(i).next) {
                                        Candidate& c = At(i);
                                        c.found |= found;
                                        if (v[2].empty())
                                            c.waiting = true;
                                        else if (c.folder == circulating && v[2] > c.lastCheck)
                                            c.lastCheck = std::string(v[2]); // ordered as plain text
                                    }
                                });
    }

    bool Stalled(const Candidate& c) const
    {
        try {
            return IsStalled(std::string(Text(c.createDate)),
                             c.lastCheck.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.lastCheck},
                             stopTime_);
        } catch (const Error&) {
            return false; // a date that cannot be read marks nothing, as in the folder's list
        }
    }

    std::vector<SearchHit> Hits()
    {
        // Newest first; the same date in tree order of the folders, as the candidates stand. The
        // dates' first bytes go beside each place, so that sorting a large result does not reach
        // into the arena for every comparison; the hits' texts are made once in their final order.
        struct Place {
            std::uint64_t high = 0, low = 0;
            std::uint32_t index = 0;
        };
        std::vector<Place> places;
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Candidate& c = candidates_[i];
            if ((c.found & all_) != all_)
                continue;
            if ((query_.state == SearchState::Waiting && !c.waiting) ||
                (query_.state == SearchState::Done && c.waiting))
                continue;
            const std::string_view date = Text(c.createDate);
            places.push_back({BigEndianPrefix(date),
                              BigEndianPrefix(date.substr(std::min<std::size_t>(date.size(), 8))),
                              static_cast<std::uint32_t>(i)});
        }
        std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
            if (a.high != b.high)
                return a.high > b.high;
            if (a.low != b.low)
                return a.low > b.low;
            const std::string_view da = Text(candidates_[a.index].createDate),
                                   db = Text(candidates_[b.index].createDate);
            return da != db ? da > db : a.index < b.index;
        });
        std::vector<SearchHit> hits;
        hits.reserve(places.size());
        for (const Place& place : places) {
            const std::uint32_t i = place.index;
            const Candidate& c = candidates_[i];
            const char* folderName = CircularFolders()[c.folder].name;
            SearchHit h;
            h.sequential = c.sequential;
            h.readCheck = c.readCheck;
            h.allConfirmed = !c.waiting;
            h.row.gbid = Text(c.gbid);
            h.row.createDate = Text(c.createDate);
            h.row.author = Text(c.author);
            h.row.subject = Text(c.subject);
            h.folder = folderName;
            const bool circulating = h.folder == folder::kCirculating;
            h.row.image = HeaderImageIndex(folderName, {.hasAttachments = c.hasAttachments,
                                                        .stalled = circulating && Stalled(c),
                                                        .allConfirmed = h.allConfirmed});
            h.row.bold = h.folder == folder::kUnconfirmed && !c.readCheck;
            hits.push_back(std::move(h));
        }
        return hits;
    }

    const std::string& local_;
    const SearchQuery& query_;
    const std::vector<std::string> words_;
    const int stopTime_;
    const std::uint64_t all_;
    std::string from_, to_;
    std::string arena_;
    std::string folded_;
    std::vector<std::boyer_moore_horspool_searcher<std::string_view::const_iterator>> searchers_;
    std::vector<Candidate> candidates_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::string lastGbid_;
    int lastFirst_ = -1;
};

} // namespace

bool SearchQuery::Empty() const
{
    return words.empty() && folder.empty() && from.empty() && to.empty() && kind == SearchKind::Any &&
           state == SearchState::Any;
}

std::optional<std::string> SearchDate(std::string_view text)
{
    std::string date(TrimAsciiBlanks(text));
    std::replace(date.begin(), date.end(), '-', '/');
    if (date.find(' ') != std::string::npos)
        return std::nullopt; // a day, not a time
    const auto parsed = ParseDateTimeText(date);
    if (!parsed)
        return std::nullopt;
    return DateTimeText(*parsed).substr(0, 10);
}

std::vector<SearchHit> SearchCirculars(const std::string& localCircularFolder, const SearchQuery& query, int stopTime)
{
    return Searcher(localCircularFolder, query, stopTime).Run();
}

} // namespace rd
