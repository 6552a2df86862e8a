/*
 * Classifies share names and derives the paths that belong to a share: its encrypted folder, the
 * base folder of its volume, its index files, and the share that holds a given path. Results
 * depend on the model, which model() sets by rewriting the disk count, so each test that relies on
 * it calls model() first. The tests around "@sharestore" plant entries as an ordinary user and
 * then compare modes and owners. The last test works on share records in memory and covers the
 * status bits and equality.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "local_user.h"
#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using namespace velm::test::shares;
using velm::test::make_dir;
using velm::test::write_file;

namespace {

// A count of 0 means a model without internal disks, where plain names count as external and
// removable volumes get a "@sharestore" folder.
void model(int maxdisks) {
    write_file("/etc.defaults/velminfo.conf", "maxdisks=\"" + std::to_string(maxdisks) + "\"\n");
}

TEST(ShareNameKind, KindsAndExternalNames) {
    model(4);
    struct Case {
        const char *name;
        int kind, external;
    } cases[] = {
        {"usbshare1-2", 10, 1}, {"SATAshare1", 18, 1}, {"a@b", 2, 0},   {"@abc@", 0, 0}, {"@abc", 2, 0},
        {"photo", 1, 0},        {"lost+found", 2, 0},  {"docs", 0, 0},  {"..", 2, 0},
    };
    for (const Case &c : cases) {
        // A value outside the table, so an output that was not written is noticed.
        int kind = -5;
        EXPECT_EQ(VELMShareNameKindGet(c.name), c.kind) << c.name;
        EXPECT_EQ(VELMShareNameIsExternal(c.name, &kind), c.external) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    EXPECT_EQ(VELMShareNameKindGet(nullptr), -1);
    // The same name now gives another kind within one process, so the disk count must not be
    // remembered from the earlier calls.
    model(0);
    EXPECT_EQ(VELMShareNameKindGet("docs"), 8);
    EXPECT_EQ(VELMShareNameIsExternal("docs", nullptr), 1);
}

TEST(SharePaths, EncryptionFolderAndFolderState) {
    char buf[64];
    ASSERT_EQ(VELMShareEncryptionPathGet("/volume1/docs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/volume1/@docs@");
    EXPECT_EQ(VELMShareEncryptionPathGet("docs", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_VOLUME_PATH);
    // "/volume1/@docs@" has 15 characters and needs 16 bytes with its NUL, so a size of 15 is
    // refused rather than cut.
    EXPECT_EQ(VELMShareEncryptionPathGet("/volume1/docs", buf, 15), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);

    make_dir("/volume1/docs");
    write_file("/volume1/file", "");
    // 1 means a folder, 0 something else or nothing at that path, and -1 a path that is not
    // accepted: the root, a relative path or null. A path that runs through a plain file gives 0,
    // not an error.
    struct Case {
        const char *path;
        int state;
    } cases[] = {{"/volume1/docs", 1}, {"/volume1/file", 0}, {"/volume1/none", 0}, {"/volume1/file/x", 0},
                 {"/", -1},            {"docs", -1},         {nullptr, -1}};
    for (const Case &c : cases) EXPECT_EQ(VELMShareCheckFolderState(c.path), c.state) << (c.path ? c.path : "null");
}

TEST(SharePaths, BaseFolderOfInternalAndRemovableVolumes) {
    model(4);
    make_dir("/volume1");
    make_dir("/volumeUSB1/usbshare1-1");
    char buf[128];
    ASSERT_EQ(VELMShareBinPathGet("/volume1/docs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/volume1");
    ASSERT_EQ(VELMShareBinPathGet("/volumeUSB1/usbshare1-1/x", buf, sizeof buf), 0);
    // On a removable volume the base is two levels deep, because the folder below the mount name
    // belongs to it.
    EXPECT_STREQ(buf, "/volumeUSB1/usbshare1-1");
    // /volume2 is well formed but was not created, hence "unusable".
    EXPECT_EQ(VELMShareBinPathGet("/volume2/docs", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_VOLUME_UNUSABLE);
    EXPECT_EQ(VELMShareBinPathGet("/tmp/docs", buf, sizeof buf), -1);
    model(0);
    ASSERT_EQ(VELMShareBinPathGet("/volumeUSB1/usbshare1-1/x", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/volumeUSB1/usbshare1-1/@sharestore");
    // Nothing in the test made this folder, so the call above must have.
    EXPECT_EQ(VELMShareCheckFolderState(buf), 1);
}

// On a model without disks "@sharestore" is made 0777 on a removable
// volume whose root any user may write: whatever a user puts at that name
// is refused and nothing it points to changes mode.
TEST(SharePaths, SharestoreThatIsNotAFolderIsRefused) {
    model(0);
    const std::string volume = "/volumeUSB1/usbshare1-1";
    const std::string store = volume + "/@sharestore";
    make_dir(volume, 0777);
    write_file("/root/secret", "hash\n", 0600);
    make_dir("/root/private", 0700);
    const struct {
        const char *what;
        std::function<bool()> plant;
    } cases[] = {
        {"link to a root file", [&] { return symlink("/root/secret", store.c_str()) == 0; }},
        {"link to a root folder", [&] { return symlink("/root/private", store.c_str()) == 0; }},
        {"dangling link", [&] { return symlink("/root/none", store.c_str()) == 0; }},
        {"file", [&] { return close(open(store.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666)) == 0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the entry of the previous case; symlink and open with O_EXCL both fail if the
        // name is taken.
        velm::test::remove_path(store);
        // Planted under the ordinary user's id, so the entry belongs to that user; the owner check
        // at the end of the loop relies on it.
        ASSERT_TRUE(velm::test::as_user(velm::test::kLocalUser, c.plant));
        char buf[128] = "";
        VLIBCErrSetCode(0);
        EXPECT_EQ(VELMShareBinPathGet((volume + "/x").c_str(), buf, sizeof buf), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
        struct stat st {};
        // stat and chmod follow links, so a mode set through the planted link would show up on
        // these two targets.
        ASSERT_EQ(stat("/root/secret", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(stat("/root/private", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // lstat looks at the entry itself, not at what it points to. The unchanged owner shows
        // that the refused entry was not replaced by a folder of the library's own.
        ASSERT_EQ(lstat(store.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, velm::test::kLocalUser);
    }
    EXPECT_TRUE(velm::test::syslog_contains(store + " is not a folder, refused"));
    EXPECT_EQ(velm::test::read_file("/root/secret"), "hash\n");
}

// The folder is made 0777 whatever the umask; one already there keeps the
// mode its owner gave it.
TEST(SharePaths, SharestoreFolderMode) {
    model(0);
    make_dir("/volumeUSB1/usbshare1-1");
    char buf[128];
    // Under this mask a plain mkdir with 0777 would give 0700, so the full mode has to be set
    // separately.
    const mode_t old = umask(077);
    ASSERT_EQ(VELMShareBinPathGet("/volumeUSB1/usbshare1-1/x", buf, sizeof buf), 0);
    umask(old);
    struct stat st {};
    ASSERT_EQ(lstat(buf, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    // A narrower mode chosen later must survive the next call, which finds the folder and leaves
    // its mode alone.
    ASSERT_EQ(chmod(buf, 0750), 0);
    ASSERT_EQ(VELMShareBinPathGet("/volumeUSB1/usbshare1-1/x", buf, sizeof buf), 0);
    ASSERT_EQ(lstat(buf, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(SharePaths, ShareHoldingAPath) {
    // "/volume1/do" is a textual prefix of "/volume1/docs", and the store share lies inside the
    // usb share, so both whole path components and the deepest match matter.
    store({{.name = "do", .path = "/volume1/do"},
           {.name = "docs", .path = "/volume1/docs"},
           {.name = "store", .path = "/volumeUSB1/usbshare1-1/@sharestore/store"},
           {.name = "usb", .path = "/volumeUSB1/usbshare1-1"}});
    // A null share means no share holds the path. "/volume1/docsx" fails because docs ends in the
    // middle of a component, and a folder under "@sharestore" without a share of its own does not
    // fall back to usb.
    struct Case {
        const char *path, *share;
    } cases[] = {
        {"/volume1/docs/a/b", "docs"},
        {"/volume1/docs", "docs"},
        {"/volume1/do/x", "do"},
        {"/volume1/docsx", nullptr},
        {"/volumeUSB1/usbshare1-1/@sharestore/store/f", "store"},
        {"/volumeUSB1/usbshare1-1/f", "usb"},
        {"/volumeUSB1/usbshare1-1/@sharestore/other", nullptr},
    };
    for (const Case &c : cases) {
        VELM_SHARE *raw = nullptr;
        const int ret = VELMShareGetByAttrStr(c.path, VELM_SHARE_ATTR_PATH, &raw);
        // The owner takes the pointer before the checks, so the record is freed on every way out
        // of the loop body; after a failure raw is expected to be null still.
        velm::ShareOwner share(raw);
        if (!c.share) {
            EXPECT_EQ(ret, -1) << c.path;
            EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_NOT_FOUND) << c.path;
            continue;
        }
        ASSERT_EQ(ret, 0) << c.path;
        EXPECT_STREQ(share->szName, c.share) << c.path;
    }
    VELM_SHARE *raw = nullptr;
    // 2 is not an attribute this lookup accepts, which is a different error from finding no share.
    EXPECT_EQ(VELMShareGetByAttrStr("/volume1/docs", 2, &raw), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(SharePaths, IndexPathsNeverCut) {
    store({{.name = "docs", .path = "/volume1/docs"}});
    char buf[128];
    // The result is the length without the NUL. The path has 40 characters, so a buffer of 40 is
    // one byte short, and that failure also leaves the buffer empty.
    EXPECT_EQ(VELMShareFindexDbPathGet("docs", buf, sizeof buf), 40);
    EXPECT_STREQ(buf, "/volume1/@attrdir/docs/VELM@.fileindexdb");
    // The name is looked up without regard to case, and the path carries the stored spelling.
    EXPECT_EQ(VELMShareFindexQueuePathGet("DOCS", buf, sizeof buf), 44);
    EXPECT_STREQ(buf, "/volume1/@attrdir/docs/VELM@file_index_queue");
    EXPECT_EQ(VELMShareFindexDbPathGet("docs", buf, 40), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VELMShareFindexDbPathGet("none", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_NOT_FOUND);
}

TEST(ShareStatus, GettersSettersAndEquality) {
    velm::ShareOwner a = make_share({.name = "a", .path = "/volume1/a", .status = 0x3 | 0x80 | 0x800});
    int on = -1;
    // Each getter is tried on the same status, so bits that are set for one must not leak into
    // another.
    struct Case {
        int (*get)(const VELM_SHARE *, int *);
        int expected;
    } cases[] = {{VELMShareACLStatusGet, 1},      {VELMShareFileIndexStatusGet, 0},
                 {VELMShareIsEncryptionGet, 1},   {VELMShareIsEncryptedGet, 1},
                 {VELMShareIsWinShareGet, 1},     {VELMShareIsSkipSmbPermGet, 0},
                 {VELMShareIsAutodecryptGet, 0},  {VELMShareRecycleStatusGet, 0}};
    for (const Case &c : cases) {
        ASSERT_EQ(c.get(a.get(), &on), 0);
        EXPECT_EQ(on, c.expected);
        EXPECT_EQ(c.get(nullptr, &on), -1);
    }
    ASSERT_EQ(VELMShareRecycleStatusSet(a.get(), 1), 0);
    ASSERT_EQ(VELMShareRecycleAdminOnlyStatusSet(a.get(), 1), 0);
    ASSERT_EQ(VELMShareRecycleAdminOnlyStatusGet(a.get(), &on), 0);
    EXPECT_EQ(on, 1);
    // Switching on adds 0x100 for the recycle bin and 0x200 for its admin-only mode and keeps the
    // other bits.
    EXPECT_EQ(a->status, 0x3 | 0x80 | 0x800 | 0x100 | 0x200);
    ASSERT_EQ(VELMShareRecycleStatusSet(a.get(), 0), 0);
    EXPECT_EQ(a->status & 0x100, 0);

    velm::ShareOwner b = make_share({.name = "a", .path = "/volume1/a", .status = a->status});
    EXPECT_EQ(VELMShareIsEqual(a.get(), b.get()), 1);
    // The packed length follows from the other fields and is left out of the comparison, while the
    // key length below counts.
    b->cbPacked += 7;  // only the packed length differs
    EXPECT_EQ(VELMShareIsEqual(a.get(), b.get()), 1);
    b->keyLength = 16;
    EXPECT_EQ(VELMShareIsEqual(a.get(), b.get()), 0);
    EXPECT_EQ(VELMShareIsEqual(a.get(), nullptr), 0);
}

}  // namespace
