// The signature file: CP932 on disk, every line read back ending in CR LF, written whole.
#include "circular/Signature.h"

#include "util/Paths.h"
#include "util/ScratchFolder.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// Every case overwrites the same file before reading, so each expectation sees only its own bytes:
// bare LF, bare CR and CR LF all come back as CR LF, a last line without a break gains one, and an
// empty file stays empty.
TEST(SignatureTest, ReadsEveryLineEndingInCrLf)
{
    test::ScratchFolder dir;
    const std::string path = dir / "signature.dat";
    // A file that does not exist yet reads as an empty string rather than throwing.
    EXPECT_EQ(ReadSignature(path), "") << "missing file";
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc\r\n"},
        {"abc\r\n", "abc\r\n"},
        {"a\r\n\r\nb", "a\r\n\r\nb\r\n"},
        {"a\nb\rc", "a\r\nb\r\nc\r\n"},
        {"\x8e\x52\x93\x63\x81\x40\x91\xbe\x98\x59\r\n", "山田　太郎\r\n"}, // CP932 bytes
    };
    for (const auto& c : cases) {
        test::ScratchFolder::Put(path, c.bytes);
        EXPECT_EQ(ReadSignature(path), c.text) << c.bytes;
    }
}

TEST(SignatureTest, WritesCp932AndKeepsTheOldFileWhenTheTextHasNoCp932Form)
{
    test::ScratchFolder dir;
    const std::string path = dir / "signature.dat";
    WriteSignature(path, "山田　太郎\r\n総務部\r\n");
    EXPECT_EQ(ReadWholeFile(path), "\x8e\x52\x93\x63\x81\x40\x91\xbe\x98\x59\r\n\x91\x8d\x96\xb1\x95\x94\r\n");
    EXPECT_EQ(ReadSignature(path), "山田　太郎\r\n総務部\r\n");
    // This text has no CP932 form, so the write must throw, and the file from the previous write
    // must then read back unchanged.
    EXPECT_ANY_THROW(WriteSignature(path, "emoji \xF0\x9F\x98\x80\r\n"));
    EXPECT_EQ(ReadSignature(path), "山田　太郎\r\n総務部\r\n");
}

} // namespace
} // namespace rd
