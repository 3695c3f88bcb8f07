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
#include <unordered_map>

namespace rd {

namespace {

constexpr std::size_t kMaxWords = 64;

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

    bool PassesHeaderFilters(std::string_view date, bool sequential, bool read, std::string_view folder) const
    {
        if ((!from_.empty() || !to_.empty()) && date.empty())
            return false;
        if (!from_.empty() && date < from_)
            return false;
        if (!to_.empty() && date > to_)
            return false;
        if (query_.kind == SearchKind::Broadcast && sequential)
            return false;
        if (query_.kind == SearchKind::Sequential && !sequential)
            return false;
        if (query_.state == SearchState::Unread &&
            (read || (folder != folder::kUnconfirmed && folder != folder::kConfirmed)))
            return false;
        return true;
    }

    void ScanHeaders(std::uint8_t f)
    {
        const char* name = CircularFolders()[f].name;
        ScanPlainValues(local_ + name + "/" + schema::kHeader,
                        {field::kGbid, field::kCreateDate, field::kCreateUserName, field::kSubject, field::kRemark,
                         field::kWorkFlowFlg, field::kReadCheck},
                        [&](const ScannedValue* v) {
                            const bool sequential = v[5].truth, read = v[6].truth;
                            if (!PassesHeaderFilters(v[1].text, sequential, read, name))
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
    void IndexCandidates()
    {
        byGbid_.reserve(candidates_.size());
        for (int i = static_cast<int>(candidates_.size()) - 1; i >= 0; --i) {
            Candidate& c = candidates_[static_cast<std::size_t>(i)];
            auto [it, added] = byGbid_.try_emplace(Text(c.gbid), i);
            if (!added) {
                c.next = it->second;
                it->second = i;
            }
        }
    }

    int First(std::string_view gbid) const
    {
        const auto it = byGbid_.find(gbid);
        return it == byGbid_.end() ? -1 : it->second;
    }

    Candidate& At(int i) { return candidates_[static_cast<std::size_t>(i)]; }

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
                                    // One comment counts for every folder the circular stands in.
                                    std::uint64_t found = 0;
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
        // Newest first; candidates stand in tree order of the folders, which the stable sort keeps.
        // The places are sorted, not the hits, whose texts are made once in their final order.
        std::vector<std::uint32_t> order;
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Candidate& c = candidates_[i];
            if ((c.found & all_) != all_)
                continue;
            if ((query_.state == SearchState::Waiting && !c.waiting) ||
                (query_.state == SearchState::Done && c.waiting))
                continue;
            order.push_back(static_cast<std::uint32_t>(i));
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return Text(candidates_[a].createDate) > Text(candidates_[b].createDate);
        });
        std::vector<SearchHit> hits;
        hits.reserve(order.size());
        for (const std::uint32_t i : order) {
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
            h.row.image = HeaderImageIndex(folderName, c.hasAttachments, circulating && Stalled(c), h.allConfirmed);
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
    std::unordered_map<std::string_view, int> byGbid_;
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
