#include "circular/Search.h"

#include "circular/Stalled.h"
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

// Asks for the memory at `p` ahead of its use; only a hint, and none where the compiler has none.
inline void Prefetch(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    static_cast<void>(p);
#endif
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

std::vector<FoldedWord> FoldedWords(std::vector<std::string> words)
{
    std::vector<FoldedWord> folded;
    for (std::string& w : words)
        folded.emplace_back(std::move(w));
    return folded;
}

class Searcher {
public:
    Searcher(const std::string& local, const SearchQuery& query, int stopTime)
        : local_(local), query_(query), words_(FoldedWords(NeededWords(query.words))), stopTime_(stopTime),
          all_(words_.size() == kMaxWords ? ~std::uint64_t(0) : (std::uint64_t(1) << words_.size()) - 1)
    {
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
        text_.Reset(text);
        for (std::size_t k = 0; k < words_.size(); ++k)
            if (!(found & (std::uint64_t(1) << k)) && words_[k].In(text_))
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
        // The hashes first, in the order the candidates stand; then each slot is asked for some
        // places ahead of its use, as the slots are met in no order.
        std::vector<std::size_t> hashes(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i)
            hashes[i] = Hash(Text(candidates_[i].gbid));
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = candidates_.size(); i-- > 0;) {
            if (i >= kAhead)
                Prefetch(&slots_[hashes[i - kAhead] & mask_]);
            Candidate& c = candidates_[i];
            Slot& slot = SlotOf(Text(c.gbid), hashes[i]);
            slot.gbid = c.gbid;
            c.next = slot.first;
            slot.first = static_cast<int>(i);
        }
    }

    static std::size_t Hash(std::string_view gbid) { return std::hash<std::string_view>{}(gbid); }

    struct Slot {
        std::uint32_t tag = 0; // more bits of the hash than the place tells
        int first = -1;        // -1: empty
        Span gbid;             // beside the slot, so that a lookup need not reach the candidate
    };

    // The slot of `gbid`: where it stands, else the empty one where it would go.
    Slot& SlotOf(std::string_view gbid, std::size_t hash)
    {
        const auto tag = static_cast<std::uint32_t>(hash >> 16);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.first < 0) {
                slot.tag = tag;
                return slot;
            }
            if (slot.tag == tag && Text(slot.gbid) == gbid)
                return slot;
        }
    }

    // The first candidate of `gbid`, or -1. Records of one circular stand together in a table,
    // so the last answer is kept (an empty gbid, which damaged data may hold, is an answer too).
    int First(std::string_view gbid)
    {
        if (!haveLast_ || gbid != lastGbid_) {
            lastGbid_.assign(gbid);
            lastFirst_ = SlotOf(gbid, Hash(gbid)).first;
            haveLast_ = true;
        }
        return lastFirst_;
    }

    Candidate& At(int i) { return candidates_[static_cast<std::size_t>(i)]; }
    const Candidate& At(int i) const { return candidates_[static_cast<std::size_t>(i)]; }

    void ScanAttachments(std::uint8_t f)
    {
        if (candidates_.empty())
            return;
        ScanPlainValues(local_ + CircularFolders()[f].name + "/" + schema::kAddFile, {field::kGbid, field::kFileName},
                        [&](const ScannedValue* v) {
                            for (int i = First(v[0].text); i >= 0; i = At(i).next) {
                                Candidate& c = At(i);
                                if (c.folder != f)
                                    continue;
                                c.hasAttachments = true;
                                Match(AttachmentCaption(v[1].text), c.found);
                            }
                        });
    }

    void ScanRecipients()
    {
        if (candidates_.empty())
            return;
        const auto circulating =
            static_cast<std::uint8_t>(FindCircularFolder(folder::kCirculating) - CircularFolders().data());
        ScanPlainValues(local_ + schema::kSendUser, {field::kGbid, field::kComment, field::kCheckDate},
                        [&](const ScannedValue* v) {
                            const int first = First(v[0].text);
                            if (first < 0)
                                return;
                            // One comment counts for every folder the circular stands in; it is
                            // looked through only for words one of them still lacks.
                            std::uint64_t found = all_;
                            for (int i = first; i >= 0; i = At(i).next)
                                found &= At(i).found;
                            Match(v[1].text, found);
                            const std::string_view checked = v[2].text;
                            for (int i = first; i >= 0; i = At(i).next) {
                                Candidate& c = At(i);
                                c.found |= found;
                                if (checked.empty())
                                    c.waiting = true;
                                else if (c.folder == circulating && checked > c.lastCheck)
                                    c.lastCheck = std::string(checked); // ordered as plain text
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

    // A place in the result: a found candidate with its date's first bytes beside it, so that
    // sorting a large result does not reach into the arena for every comparison.
    struct Place {
        std::uint64_t date[3] = {}; // the first 24 bytes: a stored date whole
        std::uint32_t index = 0;
    };

    // The found candidates, newest first; the same date in tree order of the folders, as the
    // candidates stand.
    std::vector<Place> SortedPlaces() const
    {
        std::vector<Place> places;
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Candidate& c = candidates_[i];
            if ((c.found & all_) != all_)
                continue;
            if ((query_.state == SearchState::Waiting && !c.waiting) ||
                (query_.state == SearchState::Done && c.waiting))
                continue;
            const std::string_view date = Text(c.createDate);
            Place place;
            for (std::size_t k = 0; k < 3; ++k)
                place.date[k] = BigEndianPrefix(date.substr(std::min(date.size(), 8 * k)));
            place.index = static_cast<std::uint32_t>(i);
            places.push_back(place);
        }
        std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
            for (std::size_t k = 0; k < 3; ++k)
                if (a.date[k] != b.date[k])
                    return a.date[k] > b.date[k];
            const std::string_view da = Text(candidates_[a.index].createDate),
                                   db = Text(candidates_[b.index].createDate);
            return da != db ? da > db : a.index < b.index;
        });
        return places;
    }

    SearchHit MakeHit(const Candidate& c) const
    {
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
        h.row.image = HeaderImageIndex(
            folderName,
            {.hasAttachments = c.hasAttachments, .stalled = circulating && Stalled(c), .allConfirmed = h.allConfirmed});
        h.row.bold = h.folder == folder::kUnconfirmed && !c.readCheck;
        return h;
    }

    std::vector<SearchHit> Hits() const
    {
        const std::vector<Place> places = SortedPlaces();
        std::vector<SearchHit> hits;
        hits.reserve(places.size());
        // The candidates are taken in the order of their dates, not in the order they stand: each
        // is asked for some places ahead, and its texts once it has arrived, so that the memory
        // of several comes at once instead of one after the other.
        constexpr std::size_t kAhead = 16;
        for (std::size_t j = 0; j < places.size(); ++j) {
            if (j + kAhead < places.size())
                Prefetch(&candidates_[places[j + kAhead].index]);
            if (j + kAhead / 2 < places.size())
                Prefetch(arena_.data() + candidates_[places[j + kAhead / 2].index].gbid.offset);
            hits.push_back(MakeHit(candidates_[places[j].index]));
        }
        return hits;
    }

    const std::string& local_;
    const SearchQuery& query_;
    const std::vector<FoldedWord> words_;
    const int stopTime_;
    const std::uint64_t all_;
    std::string from_, to_;
    std::string arena_;
    FoldingText text_;
    std::vector<Candidate> candidates_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::string lastGbid_;
    int lastFirst_ = -1;
    bool haveLast_ = false;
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
