/*
 * Translates between local paths and "//server/share" network paths through the mount table and
 * this PC's Samba share list, and finds network mounts whose options keep file locks on the
 * client. Sources() holds optional replacement functions set by SetNetSources; each lookup uses
 * the system source when its function is empty. Every translation reads the mount table and share
 * list afresh, so nothing is cached between calls. Network paths are compared in the normal "//"
 * form built by NormalNetworkPath, server and share ignoring case.
 */
#include "util/NetPaths.h"

#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace rd {

namespace {
NetSources& Sources()
{
    // SetNetSources replaces the whole struct, so any member left empty goes back to the system
    // source.
    static NetSources sources;
    return sources;
}

std::string Slashes(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::string TrimAscii(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

// Mount tables escape blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The first digit must be 0-3, so the value fits a byte: "\040" gives a blank (32).
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
            out += static_cast<char>(v);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string ReadFileText(const std::string& path)
{
    // A file that cannot be opened yields empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunTestparm()
{
    FILE* p = ::popen("testparm -s 2>/dev/null", "r");
    if (!p)
        return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = ::pclose(p);
    // No pipe or a non-zero exit yields empty text, so SystemShares falls back to reading
    // smb.conf; testparm's stderr is discarded.
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? out : std::string();
}

std::vector<DiskShare> SystemShares()
{
    std::string text = RunTestparm();
    if (text.empty())
        text = ReadFileText("/etc/samba/smb.conf");
    return ParseSambaShares(text);
}

std::vector<DiskShare> LocalShares()
{
    return Sources().localShares ? Sources().localShares() : SystemShares();
}

std::string MountInfoText()
{
    return Sources().mountInfo ? Sources().mountInfo() : ReadFileText("/proc/self/mountinfo");
}

bool IsTrue(const std::string& v)
{
    const std::string l = AsciiLower(v);
    // Only yes, true and 1 count, ignoring case; any other text, such as "on", is false.
    return l == "yes" || l == "true" || l == "1";
}

// True when `path` is `prefix` or lies below it (component boundary).
bool Below(const std::string& path, const std::string& prefix, bool ignoreCase)
{
    if (path.size() < prefix.size())
        return false;
    std::string_view head(path.data(), prefix.size());
    if (ignoreCase ? !SameTextIgnoringCase(head, prefix) : head != prefix)
        return false;
    // With prefix "/mnt/a": "/mnt/a" and "/mnt/a/b" match, "/mnt/ab" does not; a prefix ending in
    // '/', such as "/", matches every path starting with it.
    return path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

// "//server/share/rest" with the separator normalised and no doubled slashes after the server.
std::string NormalNetworkPath(const std::string& path)
{
    std::string p = Slashes(path);
    std::string out = "//";
    // The first two characters are taken as the leading pair and skipped; later runs of slashes
    // collapse, so "\\\\srv\\\\x\\y" becomes "//srv/x/y". A trailing slash is kept.
    std::size_t i = 2;
    while (i < p.size()) {
        if (p[i] == '/' && out.back() == '/') {
            ++i;
            continue;
        }
        out += p[i++];
    }
    return out;
}

std::string FullPath(const std::string& path)
{
    std::filesystem::path p(path);
    std::error_code ec;
    if (p.is_relative())
        p = std::filesystem::current_path(ec) / p;
    // Normalisation is lexical: "/a/b/../c" becomes "/a/c" without resolving any link.
    std::string full = p.lexically_normal().string();
    return full;
}
} // namespace

void SetNetSources(NetSources sources)
{
    Sources() = std::move(sources);
}

std::string ComputerName()
{
    if (Sources().computerName)
        return Sources().computerName();
    char buf[256] = {};
    // One byte is held back so the name stays terminated even when truncated.
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    std::string name(buf);
    // Only the first label is kept: "host.domain" gives "host".
    return name.substr(0, name.find('.'));
}

std::string LogonUserName()
{
    if (Sources().logonUserName)
        return Sources().logonUserName();
    passwd pw{};
    passwd* result = nullptr;
    char buf[4096];
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &result) == 0 && result)
        return result->pw_name;
    // When the account lookup fails, USER is used, else an empty name.
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string AccountDomain()
{
    const std::string user = LogonUserName();
    if (auto pos = user.find('\\'); pos != std::string::npos)
        return user.substr(0, pos);
    if (auto pos = user.find('@'); pos != std::string::npos)
        return user.substr(pos + 1);
    if (const char* d = std::getenv("USERDOMAIN"); d && *d)
        return d;
    return ComputerName();
}

std::vector<DiskShare> ParseSambaShares(const std::string& text)
{
    struct Section {
        std::string name;
        std::string path;
        bool printable = false;
        bool available = true;
    };
    std::vector<Section> sections;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = TrimAscii(line);
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        if (t[0] == '[') {
            auto close = t.find(']');
            sections.push_back(
                {TrimAscii(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}, false, true});
            continue;
        }
        auto eq = t.find('=');
        // Keys before any section header are ignored.
        if (eq == std::string::npos || sections.empty())
            continue;
        std::string key = AsciiLower(TrimAscii(t.substr(0, eq)));
        // Blanks are removed so "print ok" and "printok" compare equal; a later line of the same
        // key overwrites an earlier one.
        std::erase(key, ' ');
        std::string value = TrimAscii(t.substr(eq + 1));
        Section& s = sections.back();
        if (key == "path" || key == "directory")
            s.path = value;
        else if (key == "printable" || key == "printok")
            s.printable = IsTrue(value);
        else if (key == "available")
            s.available = IsTrue(value);
    }
    std::vector<DiskShare> shares;
    for (const auto& s : sections) {
        const std::string lower = AsciiLower(s.name);
        // Skips the special sections, hidden names ending in '$', printers, unavailable shares,
        // and shares whose path is missing, relative or uses '%' substitutions.
        if (lower == "global" || lower == "homes" || lower == "printers" || lower == "print$" || s.name.empty() ||
            s.name.back() == '$' || s.printable || !s.available || s.path.empty() || s.path[0] != '/' ||
            s.path.find('%') != std::string::npos)
            continue;
        shares.push_back({s.name, WithoutTrailingSeparator(s.path)});
    }
    return shares;
}

std::vector<NetworkMount> ParseMountInfo(const std::string& text)
{
    std::vector<NetworkMount> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // mountinfo fields: 3 the root within the file system, 4 the mount point, 5 the mount
        // options, then optional fields up to "-", then type, source and super options.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // Lines too short to carry a type and source after the "-" are skipped.
        if (f.size() < 5 || dash + 2 >= f.size())
            continue;
        const std::string root = Unescape(f[3]);
        const std::string type = f[dash + 1];
        NetworkMount m{WithoutTrailingSeparator(Unescape(f[4])),
                       {},
                       type,
                       f[5] + (dash + 3 < f.size() ? "," + f[dash + 3] : std::string())};
        const std::string source = Unescape(f[dash + 2]);
        if (type == "cifs" || type == "smb3" || type == "smbfs") {
            m.network = NormalNetworkPath(source);
        } else if (type == "nfs" || type == "nfs4") {
            // An NFS source "srv:/export/x" becomes "//srv/export/x"; a source without ":/" leaves
            // network empty.
            auto colon = source.find(":/");
            if (colon != std::string::npos && colon > 0)
                m.network = NormalNetworkPath("//" + source.substr(0, colon) + "/" + source.substr(colon + 2));
        } else if (type.rfind("fuse.gvfsd-fuse", 0) == 0) {
            // gvfs shows each share as a folder "smb-share:server=S,share=N" below its mount.
            mounts.push_back(m);
            continue;
        }
        if (!m.network.empty()) {
            // A trailing slash is dropped, except that a bare "//" is left.
            if (m.network.size() > 2 && m.network.back() == '/')
                m.network.pop_back();
            // A bind of a subfolder adds its root: network "//srv/share" with root "/sub" becomes
            // "//srv/share/sub", unless it already ends with it.
            if (root != "/" && !root.empty() && !m.network.ends_with(root))
                m.network += root;
        }
        mounts.push_back(std::move(m));
    }
    return mounts;
}

void EnumDiskShares(const std::string& server, std::vector<std::string>& networkNames,
                    std::vector<std::string>& localFolders)
{
    const std::string s = Slashes(server);
    // Only a server naming this PC (ignoring case) is answered; otherwise both lists are left
    // untouched.
    if (s.size() < 3 || !IsNetworkPath(s) || !SameTextIgnoringCase(s.substr(2), ComputerName()))
        return;
    const auto shares = LocalShares();
    networkNames.clear();
    localFolders.clear();
    for (const auto& share : shares) {
        // Names are built from server as the caller wrote it, not normalised.
        networkNames.push_back(server + "/" + share.name);
        localFolders.push_back(share.folder);
    }
}

bool IsNetworkPath(const std::string& path)
{
    // Both characters must be the same separator; "/\\" is not a network path.
    return path.size() >= 2 && ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'));
}

namespace {
// gvfs: ".../smb-share:server=srv,share=x/rest" -> "//srv/x/rest".
std::optional<std::string> FromGvfs(const std::string& mountPoint, const std::string& path)
{
    // Assumes path begins with mountPoint. Example: mount ".../gvfs" and path
    // ".../gvfs/smb-share:server=srv,share=x/a" give spec "server=srv,share=x" and "//srv/x/a".
    std::string rest = path.substr(mountPoint.size());
    if (rest.rfind("/smb-share:", 0) != 0)
        return std::nullopt;
    auto end = rest.find('/', 1);
    // 11 is the length of "/smb-share:".
    std::string spec = rest.substr(11, end == std::string::npos ? std::string::npos : end - 11);
    std::string server, share;
    for (std::string item; !spec.empty();) {
        item = SplitToken(spec, ",");
        if (item.rfind("server=", 0) == 0)
            server = item.substr(7);
        else if (item.rfind("share=", 0) == 0)
            share = item.substr(6);
    }
    if (server.empty() || share.empty())
        return std::nullopt;
    return "//" + server + "/" + share + (end == std::string::npos ? "" : rest.substr(end));
}
// The reverse: the folder of "//srv/x" below a gvfs mount, when gvfs has mounted that share.
std::optional<std::string> ToGvfs(const std::string& mountPoint, const std::string& net)
{
    std::error_code ec;
    // A folder that cannot be listed ends the loop and gives nullopt; the first share folder
    // covering net wins.
    for (std::filesystem::directory_iterator it(mountPoint, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string folder = mountPoint + "/" + it->path().filename().string();
        const auto share = FromGvfs(mountPoint, folder);
        if (share && Below(net, *share, true))
            return folder + net.substr(share->size());
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> LocalOnlyLockMount(const std::string& path)
{
    if (path.empty() || IsNetworkPath(path))
        return std::nullopt;
    const std::string full = FullPath(path);
    const auto mounts = ParseMountInfo(MountInfoText());
    const NetworkMount* holder = nullptr;
    for (const auto& m : mounts) {
        // The longest mount point above the path holds it; with ">=" the later of two equal
        // mounts, the one stacked on top, wins.
        if (Below(full, m.mountPoint, false) && (!holder || m.mountPoint.size() >= holder->mountPoint.size()))
            holder = &m;
    }
    if (!holder)
        return std::nullopt;
    std::vector<std::string> options;
    // "rw,nobrl" splits into "rw" and "nobrl"; options must match whole.
    for (std::string rest = holder->options; !rest.empty();) {
        const auto comma = rest.find(',');
        options.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    }
    const auto has = [&](const std::string& o) {
        return std::find(options.begin(), options.end(), o) != options.end();
    };
    const std::string& type = holder->type;
    if ((type == "cifs" || type == "smb3") && has("nobrl"))
        return type + " nobrl";
    if (type == "nfs" || type == "nfs4") {
        // The locks this program takes are POSIX-style record locks; flock-only local locking
        // leaves them with the server.
        for (const char* o : {"nolock", "local_lock=all", "local_lock=posix"})
            if (has(o))
                return type + " " + o;
    }
    return std::nullopt;
}

std::string SharedLockWarning(const std::string& serverDataPath)
{
    const auto mount = LocalOnlyLockMount(serverDataPath);
    // Empty when the mount holding the path passes locks to the server or the path is a network
    // path.
    if (!mount)
        return {};
    return "サーバーのデータフォルダのマウント（" + *mount +
           "）では、ファイルのロックがサーバーに届きません。複数のPCが同じファイルを同時に書き込み、"
           "データが失われるおそれがあります。マウントのオプションを確認してください。[" +
           serverDataPath + "]";
}

std::string ToNetworkPath(const std::string& path)
{
    // Network paths are returned as given, not normalised.
    if (path.empty() || IsNetworkPath(path))
        return path;
    std::string full = FullPath(path);
    // The mount that holds the path: the longest mount point above it, the later one when stacked.
    const auto mounts = ParseMountInfo(MountInfoText());
    const NetworkMount* holder = nullptr;
    for (const auto& m : mounts) {
        if (Below(full, m.mountPoint, false) && (!holder || m.mountPoint.size() >= holder->mountPoint.size()))
            holder = &m;
    }
    if (holder) {
        if (!holder->network.empty()) {
            // Mount "/mnt/s" with network "//srv/share" turns "/mnt/s/a/b" into "//srv/share/a/b";
            // for mount point "/" the whole path is appended.
            std::string rest = full.substr(holder->mountPoint.size() == 1 ? 0 : holder->mountPoint.size());
            return holder->network + rest;
        }
        if (auto g = FromGvfs(holder->mountPoint == "/" ? "" : holder->mountPoint, full))
            return *g;
    }
    // A folder this PC shares: the share's folder must begin the path (a match further inside
    // would name another folder).
    for (const auto& share : LocalShares()) {
        // The trailing separator keeps folder "/srv/data" from matching "/srv/database/x". Share
        // "docs" at "/srv/docs" turns "/srv/docs/a" into "//PC/docs/a".
        const std::string folder = WithTrailingSeparator(share.folder);
        if (full.rfind(folder, 0) == 0)
            return "//" + ComputerName() + "/" + share.name + "/" + full.substr(folder.size());
    }
    // Nothing matched: the absolute, normalised local path.
    return full;
}

std::optional<std::string> ToLocalPath(const std::string& networkPath)
{
    if (!IsNetworkPath(networkPath))
        return std::nullopt;
    const std::string net = NormalNetworkPath(networkPath);
    // Server and share names are matched ignoring case, as SMB does.
    const auto mounts = ParseMountInfo(MountInfoText());
    const NetworkMount* best = nullptr;
    for (const auto& m : mounts) {
        // The longest network prefix wins; with ">" the first of two equal ones is kept.
        if (!m.network.empty() && Below(net, m.network, true) && (!best || m.network.size() > best->network.size()))
            best = &m;
    }
    if (best) {
        std::string rest = net.substr(best->network.size());
        // Network "//srv/share" mounted at "/mnt/s" turns "//SRV/Share/a" into "/mnt/s/a"; the
        // rest keeps the caller's case.
        return (best->mountPoint == "/" ? "" : best->mountPoint) + (rest.empty() || rest[0] == '/' ? rest : "/" + rest);
    }
    // Then shares mounted through gvfs, last the shares of this PC itself.
    for (const auto& m : mounts) {
        if (m.type.rfind("fuse.gvfsd-fuse", 0) != 0)
            continue;
        if (auto local = ToGvfs(m.mountPoint, net))
            return local;
    }
    const std::string self = "//" + ComputerName() + "/";
    if (Below(net, self, true)) {
        for (const auto& share : LocalShares()) {
            const std::string prefix = self + share.name;
            if (Below(net, prefix, true))
                return share.folder + net.substr(prefix.size());
        }
    }
    return std::nullopt;
}

std::string AccessPath(const std::string& path)
{
    // A path that no mount or share resolves is used as given.
    if (auto local = ToLocalPath(path))
        return *local;
    return path;
}

std::string NetworkShareOf(const std::string& networkPath)
{
    if (!IsNetworkPath(networkPath))
        return {};
    const std::string net = NormalNetworkPath(networkPath);
    const auto server = net.find('/', 2);
    // "\\\\srv\\share\\a" gives "//srv/share"; "//srv", "//srv/" and "///x" (empty server) give
    // empty.
    if (server == std::string::npos || server == 2 || server + 1 >= net.size())
        return {};
    return net.substr(0, net.find('/', server + 1));
}

std::string ToSmbUrl(const std::string& networkPath)
{
    if (!IsNetworkPath(networkPath))
        return networkPath;
    return "smb:" + NormalNetworkPath(networkPath);
}

} // namespace rd
