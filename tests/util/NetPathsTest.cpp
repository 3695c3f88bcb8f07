/*
 * Tests the mapping between local paths and network paths of the form //server/share/... The
 * fixture replaces the system's sources through SetNetSources with a fixed mount table, local disk
 * shares, computer name and logon account, and TearDown restores them. Mounted CIFS and NFS shares
 * map to their server and share, and local disk shares map under the computer's own name. GVFS
 * folders are read from their folder names. The tests also cover the reverse mapping, mounts whose
 * locks stay on this PC, and the parsing of a Samba configuration.
 */
#include "util/NetPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace rd {
namespace {

// Lines follow the /proc/self/mountinfo layout: the mount point is the fifth field, and after the
// " - " separator come the file system type and the source. "\040" is an escaped space, so the
// third mount is at "/mnt/my docs".
const char* kMountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                         "40 22 0:50 / /mnt/x rw,relatime shared:20 - cifs //srv/share rw,vers=3.0\n"
                         "41 22 0:51 / /mnt/my\\040docs rw - cifs //srv/docs/team rw\n"
                         "42 22 0:52 / /mnt/nfs rw - nfs4 filer:/export/home rw\n"
                         "43 40 8:2 / /mnt/x/local rw - ext4 /dev/sdb1 rw\n"
                         "44 22 0:53 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";

struct NetPathsTest : ::testing::Test {
    void SetUp() override
    {
        SetNetSources({[] { return std::string(kMountInfo); },
                       [] {
                           return std::vector<DiskShare>{{"pub", "/srv/pub"}, {"data", "/export/data"}};
                       },
                       [] { return std::string("mypc"); }, [] { return std::string("EXAMPLE\\yamada"); }});
    }
    // Empty sources restore the defaults, so later suites see the real system.
    void TearDown() override { SetNetSources({}); }
};

TEST_F(NetPathsTest, ToNetworkPathAndBack)
{
    struct Case {
        const char* local;
        const char* network;
    } cases[] = {
        {"/mnt/x/a/b.txt", "//srv/share/a/b.txt"},
        {"/mnt/x", "//srv/share"},
        {"/mnt/my docs/報告.xlsx", "//srv/docs/team/報告.xlsx"},
        {"/mnt/nfs/u/f", "//filer/export/home/u/f"},
        {"/srv/pub/a/b.txt", "//mypc/pub/a/b.txt"},
        {"/export/data/x", "//mypc/data/x"},
    };
    for (const auto& c : cases) {
        // Each case maps both ways. NFS "filer:/export/home" becomes //filer/export/home, and the
        // local shares appear under the computer name mypc.
        EXPECT_EQ(ToNetworkPath(c.local), c.network) << c.local;
        EXPECT_EQ(ToLocalPath(c.network), c.local) << c.network;
    }
}

TEST_F(NetPathsTest, PathsNoMountOrShareCovers)
{
    // The ext4 mount inside /mnt/x covers this path, so the innermost mount wins and the path
    // stays local.
    EXPECT_EQ(ToNetworkPath("/mnt/x/local/f.txt"), "/mnt/x/local/f.txt"); // a local disk mounted inside
    // /mnt/xy is not under /mnt/x: mounts match whole path components, not a string prefix.
    EXPECT_EQ(ToNetworkPath("/mnt/xy/f"), "/mnt/xy/f");
    EXPECT_EQ(ToNetworkPath("/home/u/srv/pub/f"), "/home/u/srv/pub/f"); // share folder not at the start
    // ".." and "." are resolved before the mapping, so the result is a path that no mount covers.
    EXPECT_EQ(ToNetworkPath("/mnt/x/../y/./f"), "/mnt/y/f");
    EXPECT_EQ(ToNetworkPath("//other/s/f"), "//other/s/f");
    // A GVFS smb-share folder name is read back into server and share.
    EXPECT_EQ(ToNetworkPath("/run/user/1000/gvfs/smb-share:server=nas,share=music/a.mp3"), "//nas/music/a.mp3");
    // ToLocalPath gives nullopt both for an unknown share and for a path that is not a network
    // path at all.
    EXPECT_EQ(ToLocalPath("//other/s/f"), std::nullopt);
    EXPECT_EQ(ToLocalPath("/mnt/x/f"), std::nullopt);
    // AccessPath returns the local path when one is mapped, and otherwise the network path
    // unchanged.
    EXPECT_EQ(AccessPath("//other/s/f"), "//other/s/f");
    EXPECT_EQ(ToSmbUrl("\\\\srv\\share\\a.txt"), "smb://srv/share/a.txt");
}

TEST_F(NetPathsTest, ReverseMappingIgnoresCaseOfServerAndShareAndTakesBackslashes)
{
    // Server and share compare without regard to case and backslashes are accepted. "shared" does
    // not match the share "share", however.
    EXPECT_EQ(ToLocalPath("\\\\SRV\\Share\\a\\b.txt"), "/mnt/x/a/b.txt");
    EXPECT_EQ(ToLocalPath("//MYPC/PUB/f"), "/srv/pub/f");
    EXPECT_EQ(ToLocalPath("//srv/shared/f"), std::nullopt);
    EXPECT_EQ(AccessPath("//srv/share/a"), "/mnt/x/a");
}

TEST_F(NetPathsTest, AShareGvfsMountedIsOpenedThroughItsFolder)
{
    // Real folders are made under a temporary GVFS mount because the reverse mapping is found from
    // the folders present there. Only the smb-share folder for nas and 共有 exists, so another share
    // or server gets no local path.
    const std::string gvfs = ::testing::TempDir() + "rd-gvfs";
    std::filesystem::remove_all(gvfs);
    std::filesystem::create_directories(gvfs + "/smb-share:server=nas,share=共有");
    std::filesystem::create_directories(gvfs + "/sftp:host=other");
    const std::string mountInfo =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n44 22 0:53 / " + gvfs + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    SetNetSources({[mountInfo] { return mountInfo; }, [] { return std::vector<DiskShare>{}; },
                   [] { return std::string("mypc"); }, [] { return std::string("yamada"); }});
    const std::string folder = gvfs + "/smb-share:server=nas,share=共有";
    struct Case {
        std::string network;
        std::optional<std::string> local;
        std::string back; // ToNetworkPath of the local path
    };
    const Case cases[] = {
        {"//nas/共有/資料/a.txt", folder + "/資料/a.txt", "//nas/共有/資料/a.txt"},
        {"//NAS/共有", folder, "//nas/共有"},
        {"//nas/他/a.txt", std::nullopt, ""},
        {"//other/共有/a.txt", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToLocalPath(c.network), c.local) << c.network;
        if (c.local) {
            EXPECT_EQ(ToNetworkPath(*c.local), c.back) << c.network;
        }
    }
    // NetworkShareOf returns //server/share with forward slashes, and "" when the path has no
    // share part.
    EXPECT_EQ(NetworkShareOf("\\\\nas\\共有\\資料\\a.txt"), "//nas/共有");
    EXPECT_EQ(NetworkShareOf("//nas"), "");
    EXPECT_EQ(NetworkShareOf("/home/a"), "");
    std::filesystem::remove_all(gvfs);
}

TEST_F(NetPathsTest, IdentityAndShares)
{
    EXPECT_TRUE(IsNetworkPath("//a/b"));
    EXPECT_TRUE(IsNetworkPath("\\\\a\\b"));
    // Only two leading slashes or backslashes make a network path.
    EXPECT_FALSE(IsNetworkPath("/a//b"));
    EXPECT_FALSE(IsNetworkPath("\\a"));
    // The domain is the part of the logon account before the backslash.
    EXPECT_EQ(AccountDomain(), "EXAMPLE");
    std::vector<std::string> names{"keep"}, folders{"keep"};
    // A computer name that is not this PC leaves both lists untouched. A name that matches,
    // regardless of case, replaces their contents and uses the caller's spelling in the share
    // names.
    EnumDiskShares("//otherpc", names, folders);
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
    EnumDiskShares("//MyPC", names, folders);
    EXPECT_EQ(names, (std::vector<std::string>{"//MyPC/pub", "//MyPC/data"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"/srv/pub", "/export/data"}));
}

// LocalOnlyLockMount names the mount type and the option that keeps locks on this PC: cifs nobrl,
// nfs nolock, and local_lock=posix or all. local_lock=none and flock are not named, and neither
// are the inner ext4 mount or an unmounted path.
TEST(NetPaths, MountsWhoseLocksStayOnThisPCAreNamed)
{
    const char* mountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "40 22 0:50 / /srv/a rw,relatime - cifs //s/a rw,vers=3.0,nobrl,cache=strict\n"
                            "41 22 0:51 / /srv/b rw - cifs //s/b rw,vers=3.0,cache=strict\n"
                            "42 22 0:52 / /srv/c rw - nfs s:/c rw,vers=3,nolock,proto=tcp\n"
                            "43 22 0:53 / /srv/d rw - nfs4 s:/d rw,vers=4.2,local_lock=none\n"
                            "44 22 0:54 / /srv/e rw - nfs4 s:/e rw,vers=4.2,local_lock=posix\n"
                            "45 22 0:55 / /srv/f rw - nfs4 s:/f rw,vers=4.2,local_lock=flock\n"
                            "46 22 0:56 / /srv/g rw - nfs s:/g rw,local_lock=all\n"
                            "47 40 8:2 / /srv/a/inner rw - ext4 /dev/sdb1 rw\n";
    // Only the mount table is supplied; the other three sources are left empty.
    SetNetSources({[&] { return std::string(mountInfo); }, {}, {}, {}});
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/srv/a/data/", "cifs nobrl"},
        {"/srv/b/data/", ""},
        {"/srv/c/", "nfs nolock"},
        {"/srv/d/", ""},
        {"/srv/e/x/", "nfs4 local_lock=posix"},
        {"/srv/f/", ""},
        {"/srv/g", "nfs local_lock=all"},
        {"/srv/a/inner/data/", ""},
        {"/home/u/data/", ""},
    };
    for (const auto& [path, want] : cases)
        EXPECT_EQ(LocalOnlyLockMount(path).value_or(""), want) << path;
    SetNetSources({});
}

// Only plain disk shares are kept. [global] and [homes] are skipped, as are shares named with '$',
// printable or print ok shares, unavailable shares, and a path with '%'. Keys match regardless of
// case and leading spaces, and a trailing '/' is dropped from the path.
TEST(NetPaths, SambaSharesSkipSpecialAdministrativeAndPrinterShares)
{
    const char* conf = "# Global parameters\n[global]\n\tworkgroup = EXAMPLE\n"
                       "[homes]\n\tbrowseable = No\n"
                       "[printers]\n\tpath = /var/tmp\n\tprintable = Yes\n"
                       "[print$]\n\tpath = /var/lib/samba/printers\n"
                       "[ADMIN$]\n\tpath = /\n"
                       "[laser]\n\tpath = /var/spool\n\tprint ok = yes\n"
                       "[off]\n\tpath = /srv/off\n\tavailable = no\n"
                       "[user]\n\tpath = /home/%U\n"
                       "[共有]\n\tpath = /srv/共有/\n"
                       "[Pub]\n  Path = /srv/pub\n";
    EXPECT_EQ(ParseSambaShares(conf), (std::vector<DiskShare>{{"共有", "/srv/共有"}, {"Pub", "/srv/pub"}}));
    EXPECT_TRUE(ParseSambaShares("[global]\n[C$]\npath = /\n").empty());
}

TEST(NetPaths, SystemIdentityIsNotEmpty)
{
    // Uses the real system sources, so this only checks that each one gives some value.
    EXPECT_FALSE(ComputerName().empty());
    EXPECT_FALSE(LogonUserName().empty());
    EXPECT_FALSE(AccountDomain().empty());
}

} // namespace
} // namespace rd
