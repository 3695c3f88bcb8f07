#pragma once
// Who and where the program runs, and network paths: "//server/share/rest" (two slashes or two
// backslashes), the form in which every PC reaches the same file. On Linux a network path maps
// to a CIFS/SMB or NFS mount (from /proc/self/mountinfo) or to a folder this PC shares through
// Samba, and back.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rd {

// A disk share of this PC: its name and local folder (without trailing separator).
struct DiskShare {
    std::string name;
    std::string folder;
    bool operator==(const DiskShare&) const = default;
};

std::string ComputerName();  // host name up to its first "."
std::string LogonUserName(); // the name of the account that runs the process
// The domain of that account: the part of a "DOMAIN\user" or "user@domain" name given by
// winbind or sssd, else $USERDOMAIN, else (a local account) the computer name.
std::string AccountDomain();

// Fills both lists for every plain disk share of `server` ("//" + computer name); only this PC's
// shares are known, so other servers leave both lists unchanged.
void EnumDiskShares(const std::string& server, std::vector<std::string>& networkNames,
                    std::vector<std::string>& localFolders);

bool IsNetworkPath(const std::string& path);
// The network path of a file: on a network mount, the server's path; inside a folder this PC
// shares, "//" + computer name + "/" + share + "/" + rest; otherwise the full local path.
std::string ToNetworkPath(const std::string& path);
// The local path under which a network path can be opened (a mount that covers it, or a folder
// this PC shares); nullopt when none does. Backslashes are accepted.
std::optional<std::string> ToLocalPath(const std::string& networkPath);
// ToLocalPath where it answers, otherwise the path unchanged: for opening, copying and checks.
std::string AccessPath(const std::string& path);
// "//server/share" of a network path (empty for another path).
std::string NetworkShareOf(const std::string& networkPath);
// "smb://server/share/rest" for a network path, for the desktop to open when no mount covers it.
std::string ToSmbUrl(const std::string& networkPath);

// When `path` lies on a network mount whose file locks stay on this PC (cifs with "nobrl", nfs
// with "nolock" or "local_lock=all"/"local_lock=posix"), the mount's type and that option, for
// example "cifs nobrl"; nullopt otherwise. Two PCs could then hold one table file at once.
std::optional<std::string> LocalOnlyLockMount(const std::string& path);
// The warning shown at start when the server data folder lies on such a mount; empty otherwise.
std::string SharedLockWarning(const std::string& serverDataPath);

// Parsing, exposed for tests.
std::vector<DiskShare> ParseSambaShares(const std::string& smbConfText);
struct NetworkMount {
    std::string mountPoint; // local folder, without trailing separator ("/" stays "/")
    std::string network;    // "//server/share[/sub]", empty for a local file system
    std::string type;       // file system type ("cifs", "nfs4", ...)
    std::string options;    // the mount's and the file system's options, joined by ","
};
std::vector<NetworkMount> ParseMountInfo(const std::string& mountInfoText);

// Where the system's answers come from; tests replace them. An empty member uses the system.
struct NetSources {
    std::function<std::string()> mountInfo;              // text of /proc/self/mountinfo
    std::function<std::vector<DiskShare>()> localShares; // Samba shares of this PC
    std::function<std::string()> computerName;
    std::function<std::string()> logonUserName;
};
void SetNetSources(NetSources sources);

} // namespace rd
