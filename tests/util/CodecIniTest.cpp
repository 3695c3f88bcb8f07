/*
 * Tests the conversion between UTF-8 and CP932 (Shift JIS) and the INI profile file built on it.
 * The codec tests check round trips, the refusal of text with no CP932 form, error messages that
 * name the file, and that a large text converted in bulk gives exactly what iconv gives code by
 * code. The INI tests check how values are looked up and parsed. They also check that a save
 * merges with keys written by other writers, and that a value which cannot be encoded makes the
 * save throw and leaves the file as it was.
 */
#include "util/Codec.h"
#include "util/Error.h"
#include "util/Ini.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

using test::ScratchFolder;

TEST(Codec, RoundTripsJapaneseText)
{
    // Mixes kanji, a full-width wave, a circled digit, half-width kana and the ASCII backslash and
    // tilde, so the round trip covers several kinds of character at once.
    const std::string text = "回覧板～①ソ表\\~ｱ";
    const std::string bytes = Utf8ToCp932(text);
    EXPECT_EQ(bytes.substr(0, 2), "\x89\xF1"); // 回
    EXPECT_EQ(Cp932ToUtf8(bytes), text);
    // Empty input gives empty output rather than an error.
    EXPECT_EQ(Cp932ToUtf8(""), "");
    EXPECT_EQ(Cp932ToUtf8("\xED\x40\xFA\x40"), "纊ⅰ"); // NEC- and IBM-selected extensions
}

TEST(Codec, RefusesTextWithoutShiftJisFormNamingTheFile)
{
    // HasCp932Form answers without throwing: false as soon as one character, here the emoji, has
    // no CP932 code.
    EXPECT_FALSE(HasCp932Form("絵文字😀"));
    EXPECT_TRUE(HasCp932Form("漢字"));
    try {
        Utf8ToCp932("a😀b", "/x/user.ini");
        ADD_FAILURE();
    } catch (const Error& e) {
        // The path given to the conversion appears in the message in square brackets, so a user
        // can tell which file held the bad text.
        EXPECT_NE(std::string(e.what()).find("[/x/user.ini]"), std::string::npos);
    }
    // A text cut in the middle of a character throws in both directions instead of dropping the
    // tail.
    EXPECT_THROW(Cp932ToUtf8("\x81", "f"), Error);     // cut double-byte character
    EXPECT_THROW(Utf8ToCp932("\xE3\x80", "f"), Error); // cut UTF-8 character

    ScratchFolder dir;
    WriteShiftJisFile(dir / "a.txt", "old");
    // The refused text must not replace the earlier content: the file still reads "old"
    // afterwards.
    EXPECT_THROW(WriteShiftJisFile(dir / "a.txt", "😀"), Error);
    EXPECT_EQ(ReadShiftJisFile(dir / "a.txt"), "old");
}

// A large text is converted through tables made from iconv, a small one by iconv itself: every
// code and every character must come out the same both ways, and what iconv refuses is still
// refused.
TEST(Codec, LargeTextsConvertAsSmallOnes)
{
    std::string sjis, utf8, back;
    // Builds every code with a lead byte of 0x80 or more. For a lead byte of a double-byte code,
    // the trail runs from 0x40 to 0xFC. Any other byte appears only alone, with trail 0x3F used as
    // the marker. For example, lead 0x81 with trail 0x3F is skipped, and lead 0xA1 with trail 0x40
    // is skipped.
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int trail = 0x3F; trail < 0xFD; ++trail) {
            const bool leadByte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
            if (trail == 0x3F ? leadByte : !leadByte)
                continue; // 0x3F: the byte alone
            std::string code(1, static_cast<char>(lead));
            if (trail != 0x3F)
                code += static_cast<char>(trail);
            // A code that iconv refuses throws here and is left out of all three strings, so they
            // stay aligned line by line.
            try {
                const std::string line = Cp932ToUtf8(code) + "\r\n"; // small: iconv alone
                sjis += code + "\r\n";
                utf8 += line;
                // back can differ from sjis where several codes decode to one character, because
                // encoding picks one code for it.
                back += Utf8ToCp932(line); // one code of the NEC and IBM rows for a character
            } catch (const Error&) {
            }
        }
    // The collected text must exceed 32 KiB, so that the bulk conversions below take the
    // large-text route.
    ASSERT_GT(sjis.size(), 32u * 1024);
    EXPECT_EQ(Cp932ToUtf8(sjis), utf8);
    EXPECT_EQ(Utf8ToCp932(utf8), back);
    EXPECT_TRUE(HasCp932Form(utf8));
    // Characters with no code of their own, or several (NEC and IBM rows), as iconv writes them.
    for (const std::string text : {"￢∵≒≡∫∮√⊥∠∟⊿∩∪", "¦ⅰⅱ￤＇＂", "\xC2\xA5\xE2\x80\xBE"}) {
        std::string small;
        try {
            small = Utf8ToCp932(text);
        } catch (const Error&) {
            EXPECT_THROW(Utf8ToCp932(utf8 + text), Error) << text;
            continue;
        }
        EXPECT_EQ(Utf8ToCp932(utf8 + text), back + small) << text;
    }
    // Each invalid or unencodable sequence sits at the very end of a large text, so refusal
    // depends on the bulk path checking up to its last byte.
    for (const std::string bad : {"😀", "\xE3\x80", "\xC0\x80", "\xED\xA0\x80", "\xFF"}) {
        EXPECT_THROW(Utf8ToCp932(utf8 + bad), Error);
        EXPECT_FALSE(HasCp932Form(utf8 + bad));
    }
    // A lone lead byte, a lead byte with an invalid trail, and a byte that is never valid, each
    // appended to the large CP932 text.
    for (const std::string bad : {"\x81", "\x81\x20", "\xFF"})
        EXPECT_THROW(Cp932ToUtf8(sjis + bad), Error);
}

TEST(Ini, ProfileSemantics)
{
    ScratchFolder dir;
    const std::string path = dir / "user.ini";
    ScratchFolder::Put(path, Utf8ToCp932("[CircleBord]\r\nReadComment = 確認しました。\r\n"
                                         "SendTimeDirFmt=\"YYYY年MM月\"\r\nFlag=0\r\nOn=7\r\nBad=x\r\nEmpty=\r\n"
                                         "; comment\r\n[Other]\r\nReadComment=no\r\n"));
    IniFile ini(path);
    // Section and key names match regardless of case, and the spaces around '=' are not part of
    // the value.
    EXPECT_EQ(ini.ReadString("circlebord", "READCOMMENT"), "確認しました。");
    // Surrounding double quotes are removed from the value.
    EXPECT_EQ(ini.ReadString("CircleBord", "SendTimeDirFmt"), "YYYY年MM月");
    // A key that is present with an empty value returns "", not the default.
    EXPECT_EQ(ini.ReadString("CircleBord", "Empty", "def"), "");
    EXPECT_EQ(ini.ReadString("CircleBord", "Missing", "def"), "def");
    EXPECT_EQ(ini.ReadString("Missing", "ReadComment", "def"), "def");
    // "0" reads as false and "7" as true. The unparseable "x" comes back true here, the same as
    // the default passed in.
    EXPECT_FALSE(ini.ReadBool("CircleBord", "Flag", true));
    EXPECT_TRUE(ini.ReadBool("CircleBord", "On", false));
    EXPECT_TRUE(ini.ReadBool("CircleBord", "Bad", true));
    // ReadInteger falls back to its default for "x", but parses "7" normally.
    EXPECT_EQ(ini.ReadInteger("CircleBord", "Bad", 4), 4);
    EXPECT_EQ(ini.ReadInteger("CircleBord", "On", 4), 7);

    // Reading from a missing file gives the defaults and does not create the file.
    IniFile none(dir / "missing.ini");
    EXPECT_EQ(none.ReadInteger("S", "K", 120), 120);
    EXPECT_FALSE(FileExists(dir / "missing.ini"));
}

TEST(Ini, WritesShiftJisKeyByKey)
{
    ScratchFolder dir;
    const std::string path = dir / "Relaydesk.ini";
    // Writes are held until Save. The file comes out in CP932 with CRLF line ends, a bool as 1,
    // and the quotes of a quoted value kept as written.
    IniFile a(path);
    a.WriteBool("System", "AdsFlg", true);
    a.WriteInteger("System", "Count", -12);
    a.WriteString("System", "ServerDataPath", "/srv/共有/");
    a.WriteString("System", "Fmt", "\" spaced \"");
    a.Save();
    EXPECT_EQ(ReadWholeFile(path), Utf8ToCp932("[System]\r\nAdsFlg=1\r\nCount=-12\r\nServerDataPath=/srv/共有/\r\n"
                                               "Fmt=\" spaced \"\r\n"));

    // Another writer's keys survive a later save of ours; our key is replaced in place.
    IniFile b(path);
    // b and c both load the file before either saves. b's later save still keeps c's section, so
    // saving merges into what is on disk at that moment.
    IniFile c(path);
    c.WriteString("Other", "Key", "v");
    c.Save();
    b.WriteBool("SYSTEM", "adsflg", false);
    b.Save();
    IniFile d(path);
    EXPECT_FALSE(d.ReadBool("System", "AdsFlg", true));
    EXPECT_EQ(d.ReadString("Other", "Key"), "v");
    EXPECT_EQ(d.ReadString("System", "Fmt"), " spaced ");
    // The key b wrote as "adsflg" keeps its existing spelling "AdsFlg" and its place, and the key
    // order is unchanged.
    EXPECT_EQ(d.ReadKeys("System"), (std::vector<std::string>{"AdsFlg", "Count", "ServerDataPath", "Fmt"}));

    IniFile e(path);
    // An emoji value cannot be encoded, so Save throws and the file on disk keeps c's key.
    e.WriteString("System", "Bad", "😀");
    EXPECT_THROW(e.Save(), Error);
    EXPECT_EQ(IniFile(path).ReadString("Other", "Key"), "v");
}

} // namespace
} // namespace rd
