/*
 * Checks that changing a shared folder's record keeps the share database, the generated Samba
 * configuration and the file index in step, and that a refused or failed change leaves them as
 * they were. Most tests store a share, read it back with stored(), flip raw status bits and pass
 * it to VELMShareUpdate, then compare the stored record, the configuration text and the error
 * code. A fake plug-in records the runs made before and after an update. Further tests cover which
 * locations VELMShareValidate accepts and two processes updating the same share at once.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/bdb.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"

using namespace velm::test::shares;
using velm::test::exists;
using velm::test::FakeProgram;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

// The whole section expected for the fixture's share once its recycle bin is on, compared as exact
// text, so key order counts. It follows from the stored record: Bob is the invalid user, Admin
// from the write list also appears under "valid users", and ftp = 2 sets only "ftp disable modify"
// to yes.
constexpr char kDocsSection[] =
    "[docs]\n"
    "\tinvalid users=nobody,Bob,nobody\n"
    "\tvalid users=nobody,Admin,nobody\n"
    "\tcomment=\"Documents\"\n"
    "\tpath=/volume1/docs\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tfileindex=no\n"
    "\tmediaindex=no\n"
    "\tedit velmacl=no\n"
    "\twin share=no\n"
    "\tskip smb perm=no\n"
    "\tenable recycle bin=yes\n"
    "\trecycle bin admin only=no\n"
    "\thide unreadable=no\n"
    "\tftp disable list=no\n"
    "\tftp disable modify=yes\n"
    "\tftp disable download=no\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,Admin,nobody\n"
    "\twriteable=yes\n";

// A "share_set" plug-in that records its runs.
FakeProgram share_plugin() {
    // The version query is answered with 2.0; for other arguments the script prints nothing and
    // succeeds. The query is recorded like an event, which is why event_runs filters it out.
    return install_fake("/usr/libexec/share_set/watch", "case \"$1\" in --sdk-mod-ver) echo 2.0;; esac");
}

// Returns the environment of each event run, with its first argument added under "ARG". Call i and
// environment i belong to the same run, so both lists are walked by one index before the version
// queries are dropped.
std::vector<std::map<std::string, std::string>> event_runs(const FakeProgram &plugin) {
    std::vector<std::map<std::string, std::string>> runs;
    const auto calls = plugin.calls();
    const auto envs = plugin.environments();
    for (size_t i = 0; i < calls.size(); ++i) {
        // The size check comes first because a run without arguments has only the program path at
        // index 0.
        if (calls[i].size() > 1 && calls[i][1] != "--sdk-mod-ver") {
            auto env = envs[i];
            env["ARG"] = calls[i][1];
            runs.push_back(env);
        }
    }
    return runs;
}

// Starts each test with one share, "docs", present both in the database and in the configuration.
class ShareUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        appliance();
        make_dir("/volume1/docs");
        store({{.name = "docs", .path = "/volume1/docs", .comment = "Documents", .invalid = "Bob", .write = "Admin",
                .ftp = 2}});
        Db db(VELMShareDBOpen());
        // Storing fills only the database. The dump writes the configuration, so before_ already
        // contains the docs section and a later comparison shows just what the test itself
        // changed.
        ASSERT_EQ(VELMShareDBDump(db.get()), 0);
        before_ = read_file(VELM_SHARE_SMB_CONF);
    }
    std::string before_;
};

TEST_F(ShareUpdate, RecycleBinOnRewritesTheSectionAndKeepsReservedSections) {
    FakeProgram plugin = share_plugin();
    ASSERT_EQ(VELMRecycleStatusSet("docs", 1), 0) << std::hex << VLIBCErrGet();
    const std::string conf = read_file(VELM_SHARE_SMB_CONF);
    EXPECT_EQ(section_of(conf, "docs"), kDocsSection);
    EXPECT_TRUE(conf.starts_with("[global]\n")) << conf;
    EXPECT_NE(conf.find("\tworkgroup = WG\n"), std::string::npos);
    EXPECT_NE(conf.find("[printers]\n"), std::string::npos);
    EXPECT_NE(conf.find("\tprintable = yes\n"), std::string::npos);
    // 0x100 is the recycle-bin bit; docs was stored with status 0, so nothing else may be set.
    EXPECT_EQ(stored("docs")->status, 0x100);

    // What Samba's own checker makes of it.
    const velm::test::RunResult check = testparm(VELM_SHARE_SMB_CONF);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err.find("badly formed"), std::string::npos) << check.err;
    EXPECT_NE(check.out.find("[docs]"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("path = /volume1/docs"), std::string::npos) << check.out;

    const auto runs = event_runs(plugin);
    // One "--pre" and one "--post" run make up a single update; the version queries are not
    // counted.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].at("ARG"), "--pre");
    EXPECT_EQ(runs[1].at("ARG"), "--post");
    EXPECT_EQ(runs[1].at("SHARE_NAME"), "docs");
    EXPECT_EQ(runs[1].at("ORIGIN_SHARE_PATH"), "/volume1/docs");
    EXPECT_EQ(runs[1].at("SHARE_STATUS"), "normal");
    EXPECT_EQ(runs[1].at("PERMISSION_CHANGE"), "0");
    EXPECT_EQ(runs[1].at("RESULT"), "0");

    // The bin already on: nothing runs, nothing is written.
    ASSERT_EQ(VELMRecycleStatusSet("DOCS", 1), 0);
    // The count stays at 2 although the name was given in capitals: "DOCS" finds the same share,
    // whose bin is already on.
    EXPECT_EQ(event_runs(plugin).size(), 2u);
    // The users' homes: only the setting changes.
    ASSERT_EQ(VELMRecycleStatusSet("Home", 1), 0);
    char value[8] = "";
    EXPECT_GT(VLIBCFileGetKeyValue("/etc/velminfo.conf", "enable_homeshare_recyclebin", value, sizeof value, 0), 0);
    EXPECT_STREQ(value, "yes");
    EXPECT_EQ(event_runs(plugin).size(), 2u);
}

TEST_F(ShareUpdate, NoChangeTouchesNothing) {
    FakeProgram plugin = share_plugin();
    // Takes the docs section out of the file on purpose. A regeneration would put it back, so an
    // unchanged file proves that none took place, which the fixture's own configuration could not
    // show.
    write_file(VELM_SHARE_SMB_CONF, "[global]\n\tworkgroup = WG\n");
    velm::ShareOwner same = stored("docs");
    ASSERT_EQ(VELMShareUpdate(same.get()), 0);
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), "[global]\n\tworkgroup = WG\n");
    EXPECT_TRUE(event_runs(plugin).empty());
}

TEST_F(ShareUpdate, RefusedChangesLeaveEveryStoreAsItWas) {
    make_dir("/volume1/other");
    make_dir("/volume2");
    // Mounts a real second volume, so the case with a path there is refused for changing volume
    // and not because /volume2 is missing.
    ASSERT_EQ(mount("tmpfs", "/volume2", "tmpfs", 0, "size=1m"), 0);
    struct Case {
        const char *what;
        ShareDef def;
        int code;
    } cases[] = {
        {"path off its base folder", {.name = "docs", .path = "/volume1/other"}, VELMERR_VOLUME_PATH},
        {"path on another volume", {.name = "docs", .path = "/volume2/docs"}, VELMERR_BAD_PARAMETERS},
        {"encryption on", {.name = "docs", .path = "/volume1/docs", .status = 0x2}, VELMERR_BAD_PARAMETERS},
        {"autodecrypt alone", {.name = "docs", .path = "/volume1/docs", .status = 0x4}, VELMERR_BAD_PARAMETERS},
        {"win share without acl", {.name = "docs", .path = "/volume1/docs", .status = 0x800}, VELMERR_BAD_PARAMETERS},
        {"acl without capability", {.name = "docs", .path = "/volume1/docs", .status = 0x80}, VELMERR_SHARE_ACL_STATE},
        {"line break", {.name = "docs", .path = "/volume1/docs", .comment = "x\n[evil]"}, VELMERR_BAD_PARAMETERS},
        {"quote", {.name = "docs", .path = "/volume1/docs", .comment = "a\"b"}, VELMERR_BAD_PARAMETERS},
        {"unknown share", {.name = "none", .path = "/volume1/none"}, VELMERR_SHARE_NOT_FOUND},
    };
    for (const Case &c : cases) {
        // The record is built on the stack and borrows its texts from the case, which outlives the
        // call. The user lists stay null here, whereas make_share passes empty strings.
        VELM_SHARE fields{};
        fields.szName = const_cast<char *>(c.def.name.c_str());
        fields.szPath = const_cast<char *>(c.def.path.c_str());
        fields.szComment = const_cast<char *>(c.def.comment.c_str());
        fields.status = c.def.status;
        fields.browseable = 1;
        fields.keyLength = 32;
        EXPECT_EQ(VELMShareUpdate(&fields), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.what << std::hex << " 0x" << VLIBCErrGet();
    }
    // One look after the loop covers all the cases: had any of them written something before being
    // refused, the text or the comment would differ.
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), before_);
    EXPECT_STREQ(stored("docs")->szComment, "Documents");
}

TEST_F(ShareUpdate, FailedRegenerationLeavesConfigurationAndDatabase) {
    {
        Db db(VELMShareDBOpen());
        // A one-byte value is no complete share record, so the dump fails when it gets to this
        // key. The length 7 counts the six letters and the terminating zero. The inner scope
        // closes the database before the update opens it.
        ASSERT_EQ(VLIBCBdbSet(db->pBdb, "BROKEN", 7, "x", 1), 0);
    }
    FakeProgram plugin = share_plugin();
    velm::ShareOwner changed = stored("docs");
    changed->status |= 0x100;
    EXPECT_EQ(VELMShareUpdate(changed.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);  // the damaged record's code survives the after-run
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), before_);
    EXPECT_EQ(stored("docs")->status, 0);
    // The "--post" run takes place even though the update failed, and learns of the failure
    // through RESULT.
    const auto runs = event_runs(plugin);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].at("RESULT"), "-1");
    EXPECT_TRUE(velm::test::syslog_contains("GeneralSectionDump() failed!! key=BROKEN"));
}

// Two kinds of record that are not shares must not stop a dump or reach the configuration: the
// stored sync time and a key starting with "#". The "#global" value is the same single byte that
// makes the dump fail under "BROKEN", so the key decides here, not the content.
TEST_F(ShareUpdate, RegenerationSkipsBookkeepingRecords) {
    Db db(VELMShareDBOpen());
    ASSERT_EQ(VLIBCBdbConfSyncTimeSet(db->pBdb, 7), 0);
    ASSERT_EQ(VLIBCBdbSet(db->pBdb, "#global", 8, "x", 1), 0);
    ASSERT_EQ(VELMShareDBDump(db.get()), 0);
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), before_);
    EXPECT_TRUE(velm::test::syslog_contains("Share DB has useless reserved section[global]!"));
}

TEST_F(ShareUpdate, HiddenEncryptedShareRoundTripsThroughTheConfiguration) {
    make_dir("/volume1/secret");
    // 0x2 marks the share as encrypted and 0x4 adds automatic decryption. With browseable 0 and
    // bit 0x1 clear, the configuration says "encryption=hide"; the key length 16 comes out as
    // lenEncKey=16.
    store({{.name = "secret", .path = "/volume1/secret", .write = "Admin,Bob", .read = "Admin", .status = 0x2 | 0x4,
            .browseable = 0, .key = 16}});
    Db db(VELMShareDBOpen());
    ASSERT_EQ(VELMShareDBDump(db.get()), 0);
    const std::string section = section_of(read_file(VELM_SHARE_SMB_CONF), "secret");
    EXPECT_NE(section.find("\tbrowseable=no\n\tencryption=hide\n\tautodecrypt=yes\n\tlenEncKey=16\n"),
              std::string::npos)
        << section;
    const size_t valid = section.find("\tvalid users=");
    const std::string valid_line = section.substr(valid, section.find('\n', valid) - valid);
    // "valid users" joins the write list "Admin,Bob" with the read list "Admin" and names Admin
    // once. Either order of the two names is accepted.
    EXPECT_TRUE(valid_line == "\tvalid users=nobody,Admin,Bob,nobody" ||
                valid_line == "\tvalid users=nobody,Bob,Admin,nobody")
        << valid_line;

    velm::SzHashOwner keys(VLIBCSzHashAlloc(1024));
    ASSERT_GT(VLIBCFileGetSection(VELM_SHARE_SMB_CONF, "secret", keys.addr()), 0);
    // Rebuilds the record from the configuration text alone. Being equal to the stored one means
    // that the hidden, encrypted and automatic states can all be recovered from the keys written
    // above.
    velm::ShareOwner back(VLIBShareAllocFromConf("secret", keys.get(), 0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(VELMShareIsEqual(back.get(), stored("secret").get()), 1);
    EXPECT_EQ(back->status, 0x6);
    EXPECT_EQ(back->browseable, 0);
}

// Status 0x3 is the encrypted bit 0x2 together with 0x1. With 0x1 set, browseable selects between
// "encryption=show" and "encryption=no", while the written browseable key is "no" in both cases.
TEST_F(ShareUpdate, StatusBitsThatHideAShareOrDenyItsUsers) {
    store({{.name = "shown", .path = "/volume1/shown", .status = 0x3, .browseable = 1},
           {.name = "closed", .path = "/volume1/closed", .status = 0x3, .browseable = 0},
           {.name = "banned", .path = "/volume1/banned", .invalid = "Eve,@guests", .write = "Admin", .status = 0x8}});
    Db db(VELMShareDBOpen());
    ASSERT_EQ(VELMShareDBDump(db.get()), 0);
    const std::string conf = read_file(VELM_SHARE_SMB_CONF);
    // An encrypted share of the "show"/"no" pair is never browseable.
    EXPECT_NE(section_of(conf, "shown").find("\tbrowseable=no\n\tencryption=show\n"), std::string::npos) << conf;
    EXPECT_NE(section_of(conf, "closed").find("\tbrowseable=no\n\tencryption=no\n"), std::string::npos) << conf;
    // Bit 0x8: the list becomes "forbidden" and every member of "users" is denied.
    EXPECT_TRUE(section_of(conf, "banned")
                    .starts_with("[banned]\n\tforbidden=nobody,Eve,@guests,nobody\n"
                                 "\tinvalid users=nobody,@users,nobody\n\tvalid users=nobody,Admin,nobody\n"))
        << section_of(conf, "banned");
    // The docs share lacks bit 0x8, so its list stays under "invalid users" and no "forbidden"
    // line appears.
    EXPECT_NE(section_of(conf, "docs").find("\tinvalid users=nobody,Bob,nobody\n"), std::string::npos);
    EXPECT_EQ(section_of(conf, "docs").find("forbidden"), std::string::npos);
}

TEST_F(ShareUpdate, AclModeWhereTheVolumeHoldsAcls) {
    // Makes the volume appear to hold ACLs. Without this the same bit 0x80 is refused with
    // VELMERR_SHARE_ACL_STATE, as the refused changes show.
    velm::test::inject_fault("syscall413", "/volume1", 0, velm::platform::kFaultSucceed);
    velm::ShareOwner acl = stored("docs");
    // The three bits map to the three keys checked below: 0x80 to "edit velmacl", 0x800 to "win
    // share" and 0x1000 to "skip smb perm".
    acl->status |= 0x80 | 0x800 | 0x1000;
    ASSERT_EQ(VELMShareUpdate(acl.get()), 0) << std::hex << VLIBCErrGet();
    const std::string section = section_of(read_file(VELM_SHARE_SMB_CONF), "docs");
    EXPECT_NE(section.find("\tedit velmacl=yes\n\twin share=yes\n\tskip smb perm=yes\n"), std::string::npos) << section;
    // Skipping the permission check needs a Windows-only share.
    acl->status &= ~0x800;
    EXPECT_EQ(VELMShareUpdate(acl.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ShareFileIndex, OnNeedsRoomAndOffRemovesItsFiles) {
    // An 8 MB volume is too small for the index, so the first attempt fails with VELMERR_WRITE and
    // the stored status stays 0. The same record is accepted once the volume has 16 MB.
    appliance("size=8m");
    write_file("/usr/velm/etc.defaults/fileindex.sql", "CREATE TABLE files (path TEXT);\n");
    install_fake("/usr/velm/bin/velmacltool");
    make_dir("/volume1/docs");
    store({{.name = "docs", .path = "/volume1/docs"}});
    velm::ShareOwner on = stored("docs");
    on->status |= 0x40;
    EXPECT_EQ(VELMShareUpdate(on.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
    EXPECT_EQ(stored("docs")->status, 0);

    ASSERT_EQ(umount("/volume1"), 0);
    ASSERT_EQ(mount("tmpfs", "/volume1", "tmpfs", 0, "size=16m"), 0);
    // The folder went away with the old tmpfs and has to be made again; the share's record is
    // still in the database.
    make_dir("/volume1/docs");
    // No daemon listens: the notice fails, the index is made all the same.
    ASSERT_EQ(VELMShareUpdate(on.get()), 0) << std::hex << VLIBCErrGet();
    EXPECT_TRUE(exists("/volume1/@attrdir/docs/VELM@.fileindexdb"));
    EXPECT_EQ(read_file("/volume1/@attrdir/docs/VELM@file_index_queue"), "R:\n");
    // The queue's temporary file and the journal are placed by hand, so that their absence after
    // switching off shows a removal and not merely that they had not been there.
    write_file("/volume1/@attrdir/docs/VELM@file_index_queue.tmp", "a:x\n");
    write_file("/volume1/@attrdir/docs/VELM@.fileindexdb-journal", "");

    velm::ShareOwner off = stored("docs");
    off->status &= ~0x40;
    ASSERT_EQ(VELMShareUpdate(off.get()), 0);
    for (const char *gone : {"VELM@.fileindexdb", "VELM@.fileindexdb-journal", "VELM@file_index_queue",
                             "VELM@file_index_queue.tmp"})
        EXPECT_FALSE(exists(std::string("/volume1/@attrdir/docs/") + gone)) << gone;
    // Only the index files go; the shared folder itself stays.
    EXPECT_TRUE(exists("/volume1/docs"));
}

// Switching the index on fails (its schema cannot be read): the update
// reports it and puts the whole change back, so that the share never claims
// an index it lacks and the same update, retried, switches it on.
TEST(ShareFileIndex, AFailedSwitchOnPutsTheWholeChangeBack) {
    // The schema file is deliberately not written yet, which makes the index creation fail with
    // VELMERR_OPEN.
    appliance();
    install_fake("/usr/velm/bin/velmacltool");
    make_dir("/volume1/docs");
    store({{.name = "docs", .path = "/volume1/docs", .comment = "Documents"}});
    {
        Db db(VELMShareDBOpen());
        ASSERT_EQ(VELMShareDBDump(db.get()), 0);
    }
    const std::string conf = read_file(VELM_SHARE_SMB_CONF);
    velm::ShareOwner on = stored("docs");
    on->status |= 0x40;
    // The comment changes along with the index bit, so the test can tell whether the whole record
    // was put back or only the failed bit.
    on->szComment = const_cast<char *>("Indexed");
    EXPECT_EQ(VELMShareUpdate(on.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OPEN);
    EXPECT_EQ(stored("docs")->status, 0);
    EXPECT_STREQ(stored("docs")->szComment, "Documents");
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), conf);
    EXPECT_FALSE(exists("/volume1/@attrdir/docs/VELM@.fileindexdb"));

    write_file("/usr/velm/etc.defaults/fileindex.sql", "CREATE TABLE files (path TEXT);\n");
    // Passes the very same record again. It succeeds because the schema is now readable and the
    // failed attempt left no state that blocks a retry.
    ASSERT_EQ(VELMShareUpdate(on.get()), 0) << std::hex << VLIBCErrGet();
    EXPECT_EQ(stored("docs")->status, 0x40);
    EXPECT_TRUE(exists("/volume1/@attrdir/docs/VELM@.fileindexdb"));
}

// Each case pairs a record with the code its validation must set. A share on an internal volume
// has to sit in a folder spelled exactly like its name: "docs" at /volume1/docs passes, "Docs" at
// the same path does not. Encryption is refused on the USB volume and for "photo", though "enc"
// with status 0x3 passes on /volume1.
TEST(ShareValidate, LocationsOfSpecialAndEncryptedShares) {
    appliance();
    make_dir("/volumeUSB1/usbshare1-1");
    // Mounted as a file system of its own, so that the path counts as a removable volume and not
    // as a plain folder.
    ASSERT_EQ(mount("tmpfs", "/volumeUSB1/usbshare1-1", "tmpfs", 0, "size=1m"), 0);
    struct Case {
        ShareDef def;
        int code;  // 0: valid
    } cases[] = {
        {{.name = "docs", .path = "/volume1/docs"}, 0},
        {{.name = "Docs", .path = "/volume1/docs"}, VELMERR_VOLUME_PATH},
        {{.name = "docs", .path = "/volume2/docs"}, VELMERR_VOLUME_PATH},
        {{.name = "docs", .path = "/tmp/docs"}, VELMERR_VOLUME_PATH},
        {{.name = "global", .path = "/volume1/global"}, VELMERR_SHARE_INVALID},
        {{.name = "usb", .path = "/volumeUSB1/usbshare1-1"}, 0},
        {{.name = "enc", .path = "/volume1/enc", .status = 0x3}, 0},
        {{.name = "enc", .path = "/volumeUSB1/usbshare1-1", .status = 0x2}, VELMERR_SHARE_ENC_STATE},
        {{.name = "photo", .path = "/volume1/photo", .status = 0x2}, VELMERR_SHARE_ENC_STATE},
        {{.name = "photo", .path = "/volumeUSB1/usbshare1-1/@sharestore/photo"}, VELMERR_VOLUME_PATH},
    };
    for (const Case &c : cases) {
        velm::ShareOwner share = make_share(c.def);
        ASSERT_NE(share, nullptr) << c.def.path;
        EXPECT_EQ(VELMShareValidate(share.get()), c.code ? -1 : 0) << c.def.name << " " << c.def.path;
        if (c.code) {
            EXPECT_EQ(VLIBCErrGet(), c.code) << c.def.name << " " << c.def.path << std::hex << " 0x" << VLIBCErrGet();
        }
    }
    write_file("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\nsupport_usb_volume=\"yes\"\n");
    velm::ShareOwner photo = make_share({.name = "photo", .path = "/volumeUSB1/usbshare1-1/@sharestore/photo"});
    // The base folder of a removable volume on a model with disks is its root.
    EXPECT_EQ(VELMShareValidate(photo.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_VOLUME_PATH);
    write_file("/etc.defaults/velminfo.conf", "maxdisks=\"0\"\nsupport_usb_volume=\"yes\"\n");
    // The record is the one refused just above; only maxdisks went from 4 to 0. The new result
    // therefore depends on the setting being read again for each validation.
    EXPECT_EQ(VELMShareValidate(photo.get()), 0) << std::hex << VLIBCErrGet();
}

}  // namespace

// An update builds the new record from the one it read under the shared
// lock, and writes it under the exclusive lock taken later: another update
// stored in between is overwritten, though it reported success. Here the
// recycle-bin switch is held in its "pre" plug-in while another process
// changes the comment; the comment must survive the switch (the switch,
// made from the old copy, is refused, and the caller may try it again).
TEST_F(ShareUpdate, AnUpdateStoredMeanwhileIsNotLost) {
    // The first "pre" run takes the hold away and waits there until the test lets it go on.
    write_file("/tmp/nothing", "");
    velm::test::remove_path("/tmp/hold");
    velm::test::remove_path("/tmp/held");
    ASSERT_EQ(mkfifo("/tmp/hold", 0600), 0);
    // mv succeeds for just one "--pre" run, which then blocks reading the pipe. For later runs
    // /tmp/hold is gone, mv fails and the read is skipped, so the second process's update passes
    // straight through.
    install_fake("/usr/libexec/share_set/watch",
                 "case \"$1\" in --sdk-mod-ver) echo 2.0;; --pre) mv /tmp/hold /tmp/held 2>/dev/null && read x < "
                 "/tmp/held;; esac; exit 0");
    auto run_child = [](const std::function<bool()> &call) {
        const pid_t pid = fork();
        if (pid == 0) {
            // A forked child inherits the parent's open lock files; closing them makes it take its
            // locks as a separate process would. _exit then ends the child without running the
            // test program's own exit handlers.
            VLIBCFileLockCloseAll();
            alarm(20);  // a call that blocks is ended here, and fails the test
            _exit(call() ? 0 : 1);
        }
        return pid;
    };
    auto exit_code = [](pid_t pid) {
        int status = 0;
        // A child ended by the alarm's signal did not exit normally and gives -1, which is
        // distinct from a call that failed, 1.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };
    const pid_t recycle = run_child([] { return VELMRecycleStatusSet("docs", 1) == 0; });
    int hold = -1;
    // A non-blocking open for writing fails while the pipe has not been renamed or has no reader,
    // so success proves that the plug-in is waiting. The loop allows about 2000 x 5 ms = 10
    // seconds, less than the child's 20-second alarm.
    for (int i = 0; i < 2000 && hold < 0; ++i) {
        hold = open("/tmp/held", O_WRONLY | O_NONBLOCK);
        if (hold < 0) usleep(5000);
    }
    ASSERT_GE(hold, 0) << "the switch never reached its plug-in";
    // Runs to its end while the switch is still held. Success here requires that the waiting
    // switch keeps no lock this update needs.
    EXPECT_EQ(exit_code(run_child([] {
                  velm::ShareOwner share = stored("docs");
                  char comment[] = "Changed";
                  share->szComment = comment;
                  return VELMShareUpdate(share.get()) == 0;
              })),
              0);
    // Closing the last writing end gives the plug-in end of file, its read returns and the switch
    // goes on. The second child inherited a copy of this descriptor but has already exited, so it
    // cannot keep the pipe open.
    close(hold);
    const int switched = exit_code(recycle);
    velm::ShareOwner now = stored("docs");
    // Two outcomes are allowed: the switch succeeds and the record has both changes, or it is
    // refused and bit 0x100 stays clear. The comment has to be "Changed" either way.
    if (switched == 0) {
        EXPECT_STREQ(now->szComment, "Changed") << "the comment stored meanwhile was overwritten";
        EXPECT_EQ(now->status & 0x100, 0x100);
    } else {
        EXPECT_STREQ(now->szComment, "Changed");
        EXPECT_EQ(now->status & 0x100, 0) << "the refused switch was stored";
    }
}
