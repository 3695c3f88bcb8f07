#pragma once
// Three-way merge of line texts, made for a shared board that people mostly add to: lines are
// compared with a Myers diff against the common base, and
// - insertions at the same place never conflict: both are kept, the server's (saved earlier) first;
// - changes of different base lines, adjacent or not, are both taken;
// - the same change made on both sides is taken once;
// - only different changes of the same base lines are a conflict, left for the saver to settle.
// Texts are byte strings whose lines end in "\n" (CR LF stays part of the line); the bytes of a
// line are never looked into, so Shift-JIS and UTF-8 texts merge alike.
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// One stretch of the merged text: agreed lines, or a conflict with both versions of it.
struct MergePiece {
    bool conflict = false;
    std::string text;   // agreed lines (conflict == false)
    std::string mine;   // the saver's version of the conflicting lines
    std::string server; // the server's version of them
};

enum class ConflictSide { Mine, Server, Both };

struct LineMergeResult {
    std::vector<MergePiece> pieces;

    bool HasConflicts() const;
    int ConflictCount() const;
    // The merged text with every conflict settled the same way (Both: the server's lines, then
    // the saver's).
    std::string Resolved(ConflictSide side) const;
    // The merged text with both versions of every conflict kept between marker lines:
    // "<<<<<<< " + mineLabel, the saver's lines, "=======", the server's lines, ">>>>>>> " +
    // serverLabel. `lineEnd` ends the marker lines.
    std::string Marked(const std::string& mineLabel, const std::string& serverLabel,
                       const std::string& lineEnd = "\r\n") const;
};

// Merges the changes base→mine and base→server. A last line without a line break is compared as
// if it ended in CR LF; the result ends without one only when the saver's text and the server's
// both do (and the end is agreed).
LineMergeResult MergeLines(std::string_view base, std::string_view mine, std::string_view server);

// One changed stretch of a line diff: base lines [baseBegin, baseEnd) became other lines
// [otherBegin, otherEnd). A pure insertion has baseBegin == baseEnd.
struct LineHunk {
    std::size_t baseBegin, baseEnd, otherBegin, otherEnd;
};
// The Myers diff of two line lists (lines compared as whole strings), as ordered hunks with at
// least one unchanged line between two of them.
std::vector<LineHunk> DiffLines(const std::vector<std::string_view>& base, const std::vector<std::string_view>& other);

} // namespace rd
