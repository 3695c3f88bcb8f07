/*
 * Turns one circular into plain print lines, in this order: the header block, the remark, the
 * attachment names, and the recipients sorted by send sequence. PrintSelected checks the printer
 * and asks the question once. It then finds each listed circular in the shown folder and sends one
 * job per circular, all stamped with the same print time. PdfFileNameFor derives a file name from
 * a subject.
 */
#include "circular/Print.h"

#include "circular/Folders.h"
#include "circular/Groups.h"
#include "circular/TableGuards.h"
#include "util/Interaction.h"
#include "util/Text.h"
#include "util/TextFlow.h"
#include "store/Fields.h"

#include <algorithm>

namespace rd {

// Empty text is returned without parsing; text that does not parse is returned unchanged.
std::string PlainDateShown(const std::string& stored)
{
    if (stored.empty())
        return {};
    auto t = ParseDateTimeText(stored);
    return t ? DateTimeText(*t) : stored;
}

std::vector<std::string> CircularPrintLines(TMemTable& header, TMemTable& addFile, TMemTable& recipients,
                                            const std::string& printedAt, const DateShown& shown)
{
    // Reads the record header currently stands on.
    auto text = [&](const char* field) { return header.FieldByName(field).AsString(); };
    std::vector<std::string> lines;
    lines.emplace_back();
    lines.emplace_back(printtext::kRule);
    lines.push_back("印刷日時：" + shown(printedAt));
    lines.push_back("送信日時：" + shown(text(field::kCreateDate)));
    lines.push_back("　 差出人：" + text(field::kCreateUserName));
    lines.push_back("　　　件名：" + text(field::kSubject));
    lines.push_back("　　　種別：" + KindText(header.FieldByName(field::kWorkFlowFlg).AsBoolean()));
    lines.emplace_back(printtext::kRule);
    // An empty remark prints no line.
    if (const std::string remark = text(field::kRemark); !remark.empty())
        for (std::string& line : SplitBreaks(remark))
            lines.push_back(std::move(line));
    lines.emplace_back();
    lines.emplace_back(printtext::kAttachmentHeading);
    {
        KeepPosition keep(addFile);
        for (addFile.First(); !addFile.Eof(); addFile.Next())
            lines.push_back(addFile.FieldByName(field::kFileName).AsString());
    }
    lines.emplace_back();
    lines.emplace_back(printtext::kRecipientHeading);
    struct Recipient {
        long long seq;
        std::string line;
    };
    std::vector<Recipient> rows;
    {
        KeepPosition keep(recipients);
        for (recipients.First(); !recipients.Eof(); recipients.Next()) {
            const long long seq = recipients.FieldByName(field::kSendSeq).AsInteger();
            // Seq 2, name N, comment C and an empty check date with PlainDateShown give "2 N:C -
            // 【】".
            rows.push_back({seq, std::to_string(seq) + " " + recipients.FieldByName(field::kSendUserName).AsString() +
                                     ":" + recipients.FieldByName(field::kComment).AsString() + " - " + "【" +
                                     shown(recipients.FieldByName(field::kCheckDate).AsString()) + "】"});
        }
    }
    // Stable, so recipients with equal seq keep table order; seqs read as 3, 1, 2 print as 1, 2,
    // 3.
    std::stable_sort(rows.begin(), rows.end(), [](const Recipient& a, const Recipient& b) { return a.seq < b.seq; });
    for (Recipient& r : rows)
        lines.push_back(std::move(r.line));
    return lines;
}

bool PrintSelected(TShownFolder& shown, const std::vector<std::string>& gbids, TPrinter& printer, Interaction& face,
                   const DateShown& dateShown, PrintQuestion question)
{
    // Returns before the printer check or the question.
    if (gbids.empty())
        return false;
    printer.Check(); // no printer: nothing is asked and nothing printed
    if (question == PrintQuestion::Ask && face.Info(printtext::kQuestion, Buttons::YesNo) != Answer::Yes)
        return false;
    BusyCursor busy(face);
    // Taken once so every job shows the same print time.
    const std::string printedAt = NowText();
    for (const std::string& gbid : gbids) {
        // FindCircular positions the folder on this circular; Header, AddFile and Recipients are
        // read after it.
        if (!shown.FindCircular(gbid))
            continue; // gone from the folder meanwhile
        printer.PrintJob(shown.Header().FieldByName(field::kSubject).AsString(),
                         CircularPrintLines(shown.Header(), shown.AddFile(), shown.Recipients(), printedAt, dateShown));
    }
    // True even when every gbid was skipped.
    return true;
}

std::string PdfFileNameFor(const std::string& subject)
{
    // Every character to replace is ASCII, and no byte of a longer UTF-8 character is.
    std::string name = TrimWide(subject);
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        // "a/b:c" becomes "a_b_c.pdf".
        if (b < 0x20 || b == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    return (name.empty() ? std::string("回覧板") : name) + ".pdf";
}

} // namespace rd
