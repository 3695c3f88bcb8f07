/*
 * Parses a profile file into leading lines and ordered sections whose entries hold either a key
 * and value or the raw line, so Text can write the file back with comments and other lines in
 * their order. Reads go through Find, which matches section and key ignoring case and looks only
 * in the first section of a name; Apply and ReadKeys pick that same section. Each write or delete
 * changes memory at once and is also queued in pending_; Save re-reads the file, replays the queue
 * over it, writes the result and only then empties the queue. Output lines always end in CRLF,
 * whatever the input used.
 */
#include "util/Ini.h"

#include "util/Codec.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <cerrno>
#include <charconv>

namespace rd {

namespace {
// Strips blanks and tabs at both ends, and also a trailing '\r' left by a CRLF line.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Decimal with an optional sign, or hexadecimal written "$FF" / "0xFF".
std::optional<long long> ParseInteger(std::string_view s)
{
    s = TrimBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // "0x" needs at least one digit after it (size > 2); a bare "0x" stays decimal, and from_chars
    // then stops at the 'x', so the whole value is refused.
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    long long v = 0;
    // Trailing text, an empty digit run or a value out of range gives nullopt, so the caller's
    // default applies.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    // Example: "-$1F" sets negative, base 16, v = 31, result -31.
    return negative ? -v : v;
}
} // namespace

// A missing file leaves no lines or sections, so every read returns its default.
IniFile::IniFile(std::string path) : path_(std::move(path))
{
    if (FileExists(path_))
        Parse(ReadShiftJisFile(path_));
}

void IniFile::Parse(const std::string& text)
{
    // Cleared first because Save parses again into this same object.
    leading_.clear();
    sections_.clear();
    std::size_t start = 0;
    // A last line without '\n' is still read; text ending in '\n' adds no extra empty line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        std::string_view t = TrimBlanks(line);
        // Without ']' the rest of the line is the name; text after ']' is dropped, so "[Main] ;x"
        // becomes section "Main".
        if (!t.empty() && t.front() == '[') {
            std::size_t close = t.find(']');
            std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
            sections_.push_back({std::string(TrimBlanks(name)), {}});
            continue;
        }
        Entry e;
        std::size_t eq = t.find('=');
        // A line starting with ';' stays a comment even when it holds '='; a line like "=x" has an
        // empty key and is kept raw too.
        if (eq != std::string_view::npos && t.front() != ';') {
            e.key = std::string(TrimBlanks(t.substr(0, eq)));
            e.value = std::string(TrimBlanks(t.substr(eq + 1)));
        }
        // raw keeps the untrimmed line, so a comment is written back exactly as read.
        if (e.key.empty())
            e.raw = std::string(line);
        // Blank lines are dropped everywhere (their trimmed text is empty and they have no key),
        // so Text writes the file back without them.
        if (sections_.empty()) {
            if (!t.empty())
                leading_.emplace_back(line);
        } else if (!e.key.empty() || !t.empty()) {
            sections_.back().entries.push_back(std::move(e));
        }
    }
}

std::string IniFile::Text() const
{
    std::string out;
    for (const auto& l : leading_)
        out += l + "\r\n";
    for (const auto& s : sections_) {
        // Headers are rebuilt from the trimmed name, and entries as key=value with no blanks
        // around '='.
        out += "[" + s.name + "]\r\n";
        for (const auto& e : s.entries)
            out += (e.key.empty() ? e.raw : e.key + "=" + e.value) + "\r\n";
    }
    return out;
}

const IniFile::Entry* IniFile::Find(const std::string& section, const std::string& key) const
{
    for (const auto& s : sections_) {
        if (!SameTextIgnoringCase(s.name, section))
            continue;
        for (const auto& e : s.entries) {
            if (!e.key.empty() && SameTextIgnoringCase(e.key, key))
                return &e;
        }
        // Like Windows, only the first section of a name is searched.
        return nullptr;
    }
    return nullptr;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    const Entry* e = Find(section, key);
    if (!e)
        return def;
    const std::string& v = e->value;
    // Quotes go only when both ends carry the same kind: "\"a b\"" reads as a b, while a lone
    // quote or "\"a'" is returned as it stands.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

long long IniFile::ReadInteger(const std::string& section, const std::string& key, long long def) const
{
    const Entry* e = Find(section, key);
    if (!e)
        return def;
    // Find comes first so a missing key gives def; the quotes are stripped before parsing, so
    // "'$10'" reads as 16, and text that is no number also gives def.
    return ParseInteger(ReadString(section, key)).value_or(def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    // Any non-zero integer is true: "2" is true, "yes" is no integer and so gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const
{
    return Find(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadKeys(const std::string& section) const
{
    std::vector<std::string> keys;
    for (const auto& s : sections_) {
        if (!SameTextIgnoringCase(s.name, section))
            continue;
        for (const auto& e : s.entries) {
            if (!e.key.empty())
                keys.push_back(e.key);
        }
        break;
    }
    return keys;
}

void IniFile::Apply(const Op& op)
{
    Section* target = nullptr;
    for (auto& s : sections_) {
        if (SameTextIgnoringCase(s.name, op.section)) {
            target = &s;
            break;
        }
    }
    switch (op.kind) {
    case Op::Delete:
        // Removes every entry of that key in the section, duplicates included.
        if (target)
            std::erase_if(target->entries,
                          [&](const Entry& e) { return !e.key.empty() && SameTextIgnoringCase(e.key, op.key); });
        return;
    case Op::Write:
        if (!target) {
            // A new section goes at the end of the file, named as op.section is spelled.
            sections_.push_back({op.section, {}});
            target = &sections_.back();
        }
        // Only the first entry of the key is updated; later duplicates keep their values.
        for (auto& e : target->entries) {
            if (!e.key.empty() && SameTextIgnoringCase(e.key, op.key)) {
                e.value = op.value;
                return;
            }
        }
        // After the section's last key, before trailing comments and blank lines.
        auto pos = target->entries.end();
        // Steps back over trailing keyless entries: with [a=1, ;c] the new key lands between them;
        // in a section of only comments it goes first.
        while (pos != target->entries.begin() && std::prev(pos)->key.empty())
            --pos;
        target->entries.insert(pos, Entry{op.key, op.value, {}});
        return;
    }
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // A line break would end the value and start a line of its own.
    std::string v = value;
    // Stripped before queueing, so Save replays exactly the value memory already holds.
    std::erase_if(v, [](char c) { return c == '\r' || c == '\n'; });
    Op op{Op::Write, section, key, v};
    Apply(op);
    pending_.push_back(std::move(op));
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, long long value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    Op op{Op::Delete, section, key, {}};
    Apply(op);
    pending_.push_back(std::move(op));
}

void IniFile::Save()
{
    // No pending change means no read and no write at all.
    if (pending_.empty())
        return;
    // Key by key: what another writer stored meanwhile stays, our keys go on top.
    if (FileExists(path_))
        Parse(ReadShiftJisFile(path_));
    else {
        leading_.clear();
        sections_.clear();
    }
    // Replayed in call order, so a later DeleteKey undoes an earlier write of the same key.
    for (const auto& op : pending_)
        Apply(op);
    WriteShiftJisFile(path_, Text());
    // Cleared only after the write returns; when it throws, the queue stays and a later Save tries
    // again.
    pending_.clear();
}

} // namespace rd
