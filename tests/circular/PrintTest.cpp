// Printing circulars: the printed lines of a circular, one job per selected circular in list
// order, the question, and what a printer failure leaves.
#include "FoldersTestFixture.h"

#include "circular/Folders.h"
#include "circular/Print.h"
#include "util/Clock.h"
#include "util/Error.h"
#include "util/Interaction.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

using testing_folders::Circular;
using testing_folders::LocalFolders;

// Printer double that records each job's title and lines instead of printing. Check and PrintJob
// throw the printer errors on demand, so the tests can see what a failure leaves behind.
class RecordingPrinter : public TPrinter {
public:
    void Check() override
    {
        // Setting noPrinter makes the up-front printer check fail before any job is started.
        if (noPrinter)
            throw Error(printtext::kNoPrinter);
    }
    void PrintJob(const std::string& title, const std::vector<std::string>& lines) override
    {
        // failAt is a zero-based job index. With failAt = 1 the first job is recorded and the
        // second throws before it is recorded, so jobs holds only what was printed before the
        // failure.
        if (failAt >= 0 && static_cast<int>(jobs.size()) == failAt)
            throw Error(printtext::kJobFailed);
        jobs.push_back({title, lines});
    }
    bool noPrinter = false;
    int failAt = -1;
    // Each recorded job as its title and its lines, in the order PrintJob was called.
    std::vector<std::pair<std::string, std::vector<std::string>>> jobs;
};

class PrintTest : public ::testing::Test {
protected:
    // Pins the clock so the print-time line comes out as 2024/06/03 14:05:09. The destructor
    // clears the source again so later tests do not see this time.
    PrintTest()
    {
        Clock::SetNowSource([] { return LocalDateTime{2024, 6, 3, 14, 5, 9}; });
    }
    ~PrintTest() override { Clock::SetNowSource({}); }

    // Shows 回覧中, prints the given gbids and returns the recorded job titles in print order. No
    // answer is queued here, so the face's unqueued answer must let printing go ahead for the
    // EXPECT_TRUE to hold.
    std::vector<std::string> Print(const std::vector<std::string>& gbids)
    {
        shown.Show(folder::kCirculating);
        EXPECT_TRUE(PrintSelected(shown, gbids, printer, face));
        std::vector<std::string> titles;
        for (const auto& job : printer.jobs)
            titles.push_back(job.first);
        return titles;
    }

    LocalFolders folders;
    // Built over folders.local, so folders has to stay declared above shown and be constructed
    // first.
    TShownFolder shown{folders.local};
    RecordingPrinter printer;
    ScriptedInteraction face;
};

// Ruling line that opens and closes the header block of every printed circular; the first test
// pins its length at 70 characters.
const char* const kRule = "----------------------------------------------------------------------";

TEST_F(PrintTest, LayoutWithAttachmentsAndRecipientsInRouteOrder)
{
    // Sequential circular (last flag true) with three attachments and four recipients, of whom
    // only a and b have a date. Its remark holds a CRLF, an empty line and a tab.
    Circular c{"20240501090000taro", "2024/05/01 09:00:00", "定例会議", "山田太郎", "taro", true};
    c.files = {"//fs/share/議事録.txt", "//fs/share/資料/", "//fs/share/図.png"};
    c.recipients = {{"a", "2024/05/01 10:00:00"}, {"b", "2024/05/02 11:30:05"}, {"c", ""}, {"d", ""}};
    c.remark = "第一行\r\n\r\n\t字下げ";
    folders.Add(folder::kCirculating, c);
    Print({c.gbid});
    ASSERT_EQ(printer.jobs.size(), 1u);
    // Recipients print in route order with their position number. A recipient with a date shows a
    // comment and the date in brackets; one without shows an empty comment and empty brackets. The
    // remark is split at CRLF, the empty line stays, and the tab is kept as it is.
    EXPECT_EQ(printer.jobs[0].second, (std::vector<std::string>{
                                          "",
                                          kRule,
                                          "印刷日時：2024/06/03 14:05:09",
                                          "送信日時：2024/05/01 09:00:00",
                                          "　 差出人：山田太郎",
                                          "　　　件名：定例会議",
                                          "　　　種別：順次回覧板",
                                          kRule,
                                          "第一行",
                                          "",
                                          "\t字下げ",
                                          "",
                                          "添付ファイル一覧------------------------------------------------------",
                                          "//fs/share/議事録.txt",
                                          "//fs/share/資料/",
                                          "//fs/share/図.png",
                                          "",
                                          "宛先一覧-------------------------------------------------------------",
                                          "1 名前a:確認しました。 - 【2024/05/01 10:00:00】",
                                          "2 名前b:確認しました。 - 【2024/05/02 11:30:05】",
                                          "3 名前c: - 【】",
                                          "4 名前d: - 【】",
                                      }));
    EXPECT_EQ(std::string(kRule).size(), 70u);
    // Printing asks the print question before any job.
    EXPECT_TRUE(face.Saw(printtext::kQuestion));
    // The busy cursor count is back to zero once printing returns.
    EXPECT_EQ(face.busyDepth, 0);
}

TEST_F(PrintTest, NoAttachmentsAndAnEmptyRemarkPrintTheHeadingsDirectly)
{
    // Broadcast (last flag false) with one unconfirmed recipient, no attachments and an empty
    // remark. The empty remark adds no line between the closing rule and the blank before the
    // attachment heading, so 7 header lines plus 6 give the 13 checked below.
    Circular c{"20240501090000taro", "2024/05/01 09:00:00", "連絡", "山田太郎", "taro", false};
    c.recipients = {{"a", ""}};
    c.remark = "";
    folders.Add(folder::kCirculating, c);
    Print({c.gbid});
    ASSERT_EQ(printer.jobs.size(), 1u);
    const auto& lines = printer.jobs[0].second;
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[6], "　　　種別：一斉回覧板");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
              (std::vector<std::string>{
                  kRule, "", "添付ファイル一覧------------------------------------------------------", "",
                  "宛先一覧-------------------------------------------------------------", "1 名前a: - 【】"}));
}

TEST_F(PrintTest, OneJobPerSelectedCircularInListOrder)
{
    // Each subject ends with the gbid's last letter, so a job title shows which circular that job
    // printed.
    for (const char* id : {"20240501090000a", "20240502090000b", "20240503090000c", "20240504090000d"})
        folders.Add(folder::kCirculating,
                    Circular{id, "2024/05/01 09:00:00", std::string("件名") + std::string(id).back()});
    // The list order, not the table's, and a gbid in another letter case is still found.
    EXPECT_EQ(Print({"20240503090000C", "20240501090000a", "20240504090000d"}),
              (std::vector<std::string>{"件名c", "件名a", "件名d"}));
}

TEST_F(PrintTest, NoAnswerNoPrinterAndAFailedJob)
{
    for (const char* id : {"20240501090000a", "20240502090000b", "20240503090000c"})
        folders.Add(folder::kCirculating,
                    Circular{id, "2024/05/01 09:00:00", std::string("件名") + std::string(id).back()});
    shown.Show(folder::kCirculating);
    const std::vector<std::string> all{"20240501090000a", "20240502090000b", "20240503090000c"};

    // Nothing selected: not even the question.
    EXPECT_FALSE(PrintSelected(shown, {}, printer, face));
    EXPECT_TRUE(face.shown.empty());

    // With No queued as the answer, PrintSelected returns false and starts no job.
    face.QueueAnswer(Answer::No);
    EXPECT_FALSE(PrintSelected(shown, all, printer, face));
    EXPECT_TRUE(printer.jobs.empty());

    // No printer: an error before the question, nothing printed.
    face.shown.clear();
    printer.noPrinter = true;
    EXPECT_THROW(PrintSelected(shown, all, printer, face), Error);
    EXPECT_TRUE(face.shown.empty());
    EXPECT_TRUE(printer.jobs.empty());

    // The second job fails: the first stays printed, the cursor is back.
    printer.noPrinter = false;
    printer.failAt = 1;
    EXPECT_THROW(PrintSelected(shown, all, printer, face), Error);
    // After the failure the count stays at one, so any later job would meet failAt again. The test
    // can only check that the first job survived.
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0].first, "件名a");
    // The busy depth is back to zero even though PrintSelected left by an exception.
    EXPECT_EQ(face.busyDepth, 0);
}

TEST(PdfFileNameTest, TheSubjectWithUnusableCharactersReplaced)
{
    const std::pair<std::string, std::string> cases[] = {
        {"定例会議のお知らせ", "定例会議のお知らせ.pdf"},
        {" 4/1 会議: 資料*?\"<>|\\ ", "4_1 会議_ 資料_______.pdf"},
        {"改行\r\n入り\t件名", "改行__入り_件名.pdf"},
        {"　", "回覧板.pdf"},
        {"", "回覧板.pdf"},
    };
    // The subject is streamed after a failing comparison to name the case.
    for (const auto& [subject, name] : cases)
        EXPECT_EQ(PdfFileNameFor(subject), name) << subject;
}

} // namespace
} // namespace rd
