// The whole migration of an old appliance: the ordinary update's run of the
// versioned table, then `updater -c` at every boot event, then a second boot
// that must change no file. Rows not built yet are reported, and are the
// only failures allowed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "old_appliance/odd_appliance.h"
#include "old_appliance/old_appliance.h"
#include "sandbox.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/updater.h"

using namespace velm::test;
namespace old = velm::sim::old_appliance;

namespace {

// Every file under the folders a migration may touch: type, mode, owner and
// bytes (a link: its target).
using Tree = std::map<std::string, std::string>;

void walk(const std::string &dir, Tree &tree) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid) + " ";
        if (S_ISDIR(st.st_mode)) {
            tree[path] = what + "dir";
            walk(path, tree);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            tree[path] = what + "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            tree[path] = what + read_file(path);
        }
    }
    closedir(d);
}

// The update log records every start of the updater: it grows by design.
Tree snapshot() {
    Tree tree;
    for (const char *root : {"/etc", "/etc.defaults", "/usr/velm", "/var", "/volume1", "/volumeUSB1", "/tmp", "/root"})
        walk(root, tree);
    tree.erase("/var/log/velmupdate.log");
    return tree;
}

int count_logged(const std::string &text) {
    int n = 0;
    for (const auto &line : syslog_lines())
        if (line.text.find(text) != std::string::npos) ++n;
    return n;
}

// Every failure the runner logs is that of a row not built yet.
// On a mismatch the log is shown: the step's own lines tell why it failed.
void expect_only_pending_rows_failed() {
    const int missing = count_logged("is not available");
    const int failed = count_logged("failed to exec ") + count_logged("failed to update config for version");
    EXPECT_EQ(failed, missing);
    if (failed != missing)
        for (const auto &line : syslog_lines()) std::cout << "  syslog: " << line.text << "\n";
}

void expect_same_tree(const Tree &first, const Tree &second, const std::string &run) {
    for (const auto &[path, what] : second) {
        const auto it = first.find(path);
        if (it == first.end()) {
            ADD_FAILURE() << run << " made " << path;
        } else if (it->second != what) {
            ADD_FAILURE() << run << " changed " << path << "\nbefore: " << it->second << "\nafter: " << what;
        }
    }
    for (const auto &[path, what] : first)
        if (!second.count(path)) ADD_FAILURE() << run << " removed " << path;
}

int run_updater(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return UpdaterMain(static_cast<int>(args.size()), argv.data());
}

int event_code(const std::string &name) {
    CONFIG_UPDATE_ORG_INFO info{};
    EXPECT_EQ(VELMConfigUpdateInfoGet(old::kOldVersion, name.c_str(), &info), 0);
    return info.event;
}

void boot(const char *label) {
    for (const char *event : old::kBootEvents) {
        SCOPED_TRACE(std::string(label) + " " + event);
        const int code = event_code(event);
        const bool complete = old::pending_rows(gConfigUpdateSteps, 2100, code).empty() &&
                              old::pending_rows(gConfigMigrateSteps, 2100, code).empty();
        EXPECT_EQ(run_updater({"updater", "-c", event, "-p", old::kOldVersion}), complete ? 0 : -1);
    }
    expect_only_pending_rows_failed();
}

}  // namespace

TEST(WholeMigration, OldApplianceIsMigratedAndASecondBootChangesNothing) {
    old::lay();
    std::vector<std::string> pending = old::pending_rows(gConfigUpdateSteps, 2100, CONFIG_UPDATE_EVENT_ALL);
    for (const auto &name : old::pending_rows(gConfigMigrateSteps, 2100, CONFIG_UPDATE_EVENT_ALL))
        pending.push_back(name);
    for (const auto &name : pending) std::cout << "not built yet: " << name << "\n";
    RecordProperty("rows_not_built", static_cast<int>(pending.size()));

    // The end of the ordinary update: the installed version, the event "all".
    CONFIG_UPDATE_ORG_INFO info{};
    ASSERT_EQ(VELMConfigUpdateInfoGet("/etc.defaults/VERSION", "all", &info), 0);
    ASSERT_EQ(info.build, 2100u);
    const bool versionedComplete = old::pending_rows(gConfigUpdateSteps, 2100, CONFIG_UPDATE_EVENT_ALL).empty();
    EXPECT_EQ(VELMConfigUpdateStepsRun(info.build, info.event, gConfigUpdateSteps), versionedComplete ? 0 : -1);
    expect_only_pending_rows_failed();

    boot("first boot");
    if (pending.empty()) {
        EXPECT_EQ(count_logged("is not available"), 0);
    }

    // What the built rows made of the old configuration.
    struct Holds {
        const char *file;
        const char *text;
        bool present;
    };
    const Holds holds[] = {
        {"/etc/crontab", "vacuumdb", false},
        {"/etc/crontab", "/usr/velm/bin/velm_poweroff_feasible_check", true},
        {"/etc/crontab", "/usr/velm/sbin/velmupgrade --fetch-all", true},
        {"/etc/crontab", "velmlocalbkp", false},
        {"/usr/velm/etc/velmbackup.conf", "[task_4]\n", true},
        {"/usr/velm/etc/velmbackup.conf", "backup_folders=[\"/photo\",\"/docs\"]", true},
        {"/usr/velm/etc/velmbackup.conf", "name=\"Amazon S3 Storage 3\"", true},
        {"/usr/velm/etc/backup.last", "[task_4]\nstart_time=1367902800\nresult=\"cancel\"\n", true},
        {"/usr/velm/etc/lunbkp/lunbkptask.conf", "dest_type=external", true},
        {"/usr/velm/etc/lunbkp/lunbkptask.conf", "dest_type=network", true},
        {"/etc/passwd", "\nKorvalenYWK:", false},
        {"/etc/passwd", "mysql:x:66:66::/var/services/mysql:/bin/false\n", true},
        {"/etc/profile", "LANG=C", false},
    };
    for (const Holds &h : holds) {
        SCOPED_TRACE(std::string(h.file) + ": " + h.text);
        ASSERT_TRUE(exists(h.file));
        EXPECT_EQ(read_file(h.file).find(h.text) != std::string::npos, h.present);
    }
    EXPECT_FALSE(exists("/etc/velmlocalbkp.conf"));

    const Tree first = snapshot();
    boot("second boot");
    expect_same_tree(first, snapshot(), "the second boot");
}

// The share database rebuilt from the configuration that the share update
// writes: every share comes back, its comment without the quotes around it.
TEST(WholeMigration, ShareDatabaseRebuildReadsWhatTheShareUpdateWrote) {
    old::lay();
    VELM_SHARE_DB *db = VELMShareDBOpen();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(VELMShareDBDump(db), 0);
    VELMShareDBClose(db);
    ASSERT_NE(read_file("/usr/velm/etc/smb.conf").find("\tcomment=\"family photos\"\n"), std::string::npos);

    ASSERT_EQ(UpdateShareDB(), 0);
    for (const old::Share &s : old::kShares) {
        SCOPED_TRACE(s.name);
        VELM_SHARE *share = nullptr;
        ASSERT_EQ(VELMShareGet(s.name, &share), 0);
        EXPECT_STREQ(share->szComment, s.comment);
        EXPECT_STREQ(share->szPath, s.path);
        VELMShareFree(share);
    }
}

// Every step of both tables, as a run for the event "all" from the old
// build selects them.
void run_every_step() {
    (void)VELMConfigUpdateStepsRun(2100, CONFIG_UPDATE_EVENT_ALL, gConfigUpdateSteps);
    (void)VELMConfigUpdateStepsRun(2100, CONFIG_UPDATE_EVENT_ALL, gConfigMigrateSteps);
}

std::string decrypted_section_value(const char *file, const char *section, const char *key) {
    char stored[4096] = "", plain[4096] = "";
    if (VLIBCFileGetSectionValue(file, section, key, stored, sizeof stored) != 0) return "<unreadable>";
    return VLIBCryptSzDecrypt(stored, plain, sizeof plain) ? plain : "<undecodable>";
}

// The odd files old appliances hold: a second run of every step changes no
// byte, every secret reads back as it was stored, and what a step could not
// convert it said in its log and left as it was.
TEST(WholeMigration, OddOldApplianceConvertedOnceWithEverySecretReadBack) {
    const old::OddSecrets secrets = old::lay_odd();
    run_every_step();
    // The one step that fails is the one that cannot convert its file
    // (rows not built yet aside).
    EXPECT_EQ(count_logged("failed to exec 3134"), 1);
    EXPECT_EQ(count_logged("failed to exec ") + count_logged("failed to update config for version"),
              1 + count_logged("is not available"));
    const Tree first = snapshot();
    run_every_step();
    expect_same_tree(first, snapshot(), "the second run");

    char stored[4096] = "", plain[4096] = "";
    ASSERT_GT(VLIBCFileGetKeyValue("/etc/velminfo.conf", "eventpasscrypted", stored, sizeof stored, 0), 0);
    ASSERT_NE(VLIBCryptSzDecrypt(stored, plain, sizeof plain), nullptr);
    EXPECT_EQ(plain, secrets.event);
    EXPECT_EQ(decrypted_section_value("/usr/velm/etc/velmsms.conf", "velmsms", "passwd"), secrets.sms);
    EXPECT_EQ(decrypted_section_value("/etc/ddns.conf", "Korvalen", "passwd"), secrets.ddns_korvalen);
    EXPECT_EQ(decrypted_section_value("/etc/ddns.conf", "www.dnspod.cn", "passwd"), secrets.ddns_dnspod);
    constexpr char kTarget[] = "iqn.2000-01.net.example:oldnas.target-1";
    EXPECT_EQ(decrypted_section_value("/usr/velm/etc/iscsi_target.conf", kTarget, "password"), secrets.chap);
    EXPECT_EQ(decrypted_section_value("/usr/velm/etc/iscsi_target.conf", kTarget, "mutual_password"), secrets.mutual);

    // Bytes that are no UTF-8 stay as they were, on a last line without
    // its line feed too.
    char value[64] = "";
    ASSERT_GT(VLIBCFileGetKeyValue("/etc/velminfo.conf", "server_desc", value, sizeof value, 0), 0);
    EXPECT_STREQ(value, "Caf\xe9 \xff\xfe");
    ASSERT_EQ(VLIBCFileGetSectionValue("/etc/ddns.conf", "www.dnspod.cn", "user", value, sizeof value), 0);
    EXPECT_STREQ(value, "d\xe9p\xf4t");

    // Root's own links still lead to the converted files.
    for (const auto &[link, file] : {std::pair{"/etc/ddns.conf", old::kDdnsLinked},
                                     std::pair{"/usr/velm/etc/iscsi_target.conf", old::kIscsiLinked},
                                     std::pair{"/usr/velm/etc/velmsms.conf", old::kSmsLinked},
                                     std::pair{"/etc/velminfo.conf", old::kSettingsLinked}}) {
        char target[4096] = "";
        EXPECT_EQ(readlink(link, target, sizeof target - 1), static_cast<ssize_t>(std::strlen(file))) << link;
        EXPECT_STREQ(target, file);
    }
    // The folder where the SMART schedules belong: said, and nothing
    // converted (the crontab keeps its SMART line).
    struct stat st {};
    EXPECT_TRUE(stat("/usr/velm/etc/smarttasks.info", &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_TRUE(syslog_contains("/usr/velm/etc/smarttasks.info is not a regular file"));
    EXPECT_NE(read_file("/etc/crontab").find("/usr/velm/bin/smartctl"), std::string::npos);
}
