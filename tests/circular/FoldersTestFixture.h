/*
 * Builds a user's circular folder tree in a fresh temporary directory so tests can fill it and
 * read it back. The constructor makes one directory per CircularFolders entry, each with template
 * header and attachment tables, plus header and recipient tables at the root. Add writes one
 * circular into a folder's header and attachment tables and into the shared recipient table, each
 * file through Edit's load, change, commit and save. Gbids and ReadCheck reload the files for
 * assertions, and the destructor deletes the whole tree.
 */
#pragma once
// A user's local circular folder in a temporary directory: the seven folders with their table
// files, and a quick way to put circulars into them.
#include "circular/Folders.h"
#include "store/Schema.h"
#include "store/Table.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rd::testing_folders {

// Defaults give every circular the same subject, author, author ID and two-line remark, which the
// tests compare against.
struct Circular {
    std::string gbid;
    std::string created;
    std::string subject = "件名";
    std::string author = "作成者";
    std::string authorID = "author";
    bool sequential = false;
    bool read = false;
    std::vector<std::string> files{};
    // (user ID, check date); the route order is the list order
    std::vector<std::pair<std::string, std::string>> recipients{};
    std::string remark = "本文\r\n二行目";
};

class LocalFolders {
public:
    LocalFolders()
    {
        // Process ID plus a per-process counter keep fixtures apart across parallel test processes
        // and within one process; remove_all clears anything an earlier run left under the same
        // name.
        root_ = std::filesystem::temp_directory_path() /
                ("rd-folders-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(root_);
        local = root_.string() + "/回覧板/";
        for (const auto& f : CircularFolders()) {
            std::filesystem::create_directories(local + f.name);
            Template(local + f.name + "/" + schema::kHeader);
            Template(local + f.name + "/" + schema::kAddFile);
        }
        for (const char* t : {schema::kHeader, schema::kSendUser, schema::kSendUserBcc})
            Template(local + t);
    }
    ~LocalFolders() { std::filesystem::remove_all(root_); }

    std::string HeaderPath(const std::string& f) const { return local + f + "/" + schema::kHeader; }

    void Add(const std::string& f, const Circular& c)
    {
        Edit(HeaderPath(f), [&](TMemTable& t) {
            t.Append();
            t.FieldByName(field::kGbid).SetAsString(c.gbid);
            t.FieldByName(field::kCreateDate).SetAsString(c.created);
            t.FieldByName(field::kCreateUserID).SetAsString(c.authorID);
            t.FieldByName(field::kCreateUserName).SetAsString(c.author);
            t.FieldByName(field::kSubject).SetAsString(c.subject);
            t.FieldByName(field::kRemark).SetAsString(c.remark);
            t.FieldByName(field::kReadCheck).SetAsBoolean(c.read);
            t.FieldByName(field::kWorkFlowFlg).SetAsBoolean(c.sequential);
            // Only sequential circulars get forwarder fields, and always these fixed values.
            if (c.sequential) {
                t.FieldByName(field::kSendUserID).SetAsString("fwd");
                t.FieldByName(field::kSendUserName).SetAsString("転送者");
                t.FieldByName(field::kSendDate).SetAsString("2024/05/01 08:00:00");
            }
            t.Post();
        });
        Edit(local + f + "/" + schema::kAddFile, [&](TMemTable& t) {
            for (const auto& file : c.files) {
                t.Append();
                t.FieldByName(field::kGbid).SetAsString(c.gbid);
                t.FieldByName(field::kFileName).SetAsString(file);
                t.Post();
            }
        });
        Edit(local + schema::kSendUser, [&](TMemTable& t) {
            // The shared recipient table holds each circular once, whatever folders hold it.
            if (t.Locate(field::kGbid, {Variant(c.gbid)}, true))
                return;
            // Sequence numbers run from 1 in list order, which is the route order.
            int seq = 0;
            for (const auto& [id, checked] : c.recipients) {
                t.Append();
                t.FieldByName(field::kGbid).SetAsString(c.gbid);
                t.FieldByName(field::kSendSeq).SetAsInteger(++seq);
                t.FieldByName(field::kSendUserID).SetAsString(id);
                t.FieldByName(field::kSendUserName).SetAsString("名前" + id);
                t.FieldByName(field::kCheckDate).SetAsString(checked);
                if (!checked.empty())
                    t.FieldByName(field::kComment).SetAsString("確認しました。");
                // Every recipient of a broadcast is flagged; in a sequential route only the first
                // is.
                t.FieldByName(field::kKairanFlg).SetAsBoolean(!c.sequential || seq == 1);
                t.Post();
            }
        });
    }

    // Each call rewrites the whole file from the table just loaded, so no table is kept between
    // calls.
    template <class F>
    void Edit(const std::string& path, F change)
    {
        TMemTable t;
        t.LoadFromFile(path);
        change(t);
        t.CommitChanges();
        t.SaveToFile(path);
    }

    std::vector<std::string> Gbids(const std::string& f, const char* table = schema::kHeader)
    {
        TMemTable t;
        t.LoadFromFile(local + f + "/" + table);
        std::vector<std::string> ids;
        for (t.First(); !t.Eof(); t.Next())
            ids.push_back(t.FieldByName(field::kGbid).AsString());
        return ids;
    }

    bool ReadCheck(const std::string& f, const std::string& gbid)
    {
        TMemTable t;
        t.LoadFromFile(HeaderPath(f));
        // A gbid that is not in the folder reads as false.
        return t.Locate(field::kGbid, {Variant(gbid)}, false) && t.FieldByName(field::kReadCheck).AsBoolean();
    }

    std::string local;

private:
    static void Template(const std::string& path)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The template is chosen by the file's name alone, so the same name gets the same bytes in
        // every folder.
        const std::string bytes = schema::TemplateBytes(std::filesystem::path(path).filename().string());
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path root_;
    // Shared by all instances; each constructor takes the next value.
    static inline int counter_ = 0;
};

} // namespace rd::testing_folders
