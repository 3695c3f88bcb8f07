#pragma once
// Folding of UTF-8 text for searching, so that a word typed one way finds the text written
// another: full-width letters, digits and signs (U+FF01-FF5E) become their ASCII forms, the
// full-width space a blank, half-width katakana (U+FF61-FF9F) full-width, with a following
// half-width or combining (U+3099, U+309A) voiced mark composed into one character (ｶﾞ and カ+゙
// both become ガ), and ASCII letters lower case. Every other character stays as it is; bytes that
// are not UTF-8 are copied unchanged. The same rule folds the words and the texts they are
// looked for in.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// Appends the folded form of `text` to `out` (out is not cleared).
void AppendFolded(std::string_view text, std::string& out);
std::string FoldForSearch(std::string_view text);
// The folded form of `text`: the text itself when folding changes nothing, else `buffer` holding it.
std::string_view FoldedView(std::string_view text, std::string& buffer);

// A text and its folded form, made on first need (a search folds a text only when a word needs it).
class FoldingText {
public:
    void Reset(std::string_view text)
    {
        text_ = text;
        folded_ = false;
    }
    std::string_view Text() const { return text_; }
    std::string_view Folded()
    {
        if (!folded_) {
            view_ = FoldedView(text_, buffer_);
            folded_ = true;
        }
        return view_;
    }

private:
    std::string_view text_, view_;
    std::string buffer_;
    bool folded_ = false;
};

// A folded search word. A word of characters that folding keeps and makes from no other (kanji,
// most hiragana) stands in a folded text exactly where it stands in the text itself, unless a
// voiced mark follows it there and composes with its last character: such a word is looked for
// in the text as it is, and the text is folded only in that case. Any other word is looked for in
// the folded text.
class FoldedWord {
public:
    explicit FoldedWord(std::string folded);
    const std::string& Text() const { return word_; }
    // Whether the folded form of the text holds the word.
    bool In(FoldingText& text) const;

private:
    // The first place of the word in `text`, or npos: a search that skips ahead by the byte under
    // the word's last one, so that a Japanese word is tried at few places.
    std::size_t Find(std::string_view text) const;

    std::string word_;
    bool unfolded_ = false;
    std::array<std::uint8_t, 256> skip_{};
};

// The words of a search text: split at half-width and full-width blanks, each folded; empty
// words dropped.
std::vector<std::string> SearchWords(std::string_view text);

} // namespace rd
