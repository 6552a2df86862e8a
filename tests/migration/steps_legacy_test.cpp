// The legacy backup configuration steps: share lists to folder lists, the
// three per-kind backup files to one configuration, and the LUN tasks'
// destination words.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../accounts/share_test_util.h"
#include "common/owners.h"
#include "sandbox.h"
#include "velm/core/file.h"
#include "velm/migration.h"
#include "velm/scheduler/task.h"

using namespace velm::test;

namespace {

// The three old files, one for each kind of backup. Their conversion moves them to
// /usr/velm/etc/velmbackup under the same base name.
constexpr char kLocal[] = "/etc/velmlocalbkp.conf";
constexpr char kNet[] = "/etc/velmnetbkp.conf";
constexpr char kS3[] = "/etc/velmnetbkps3.conf";
// Both results of the conversion: the repositories and tasks here, and in the next file the start
// time and outcome of each task's last run, under the same task numbers.
constexpr char kConf[] = "/usr/velm/etc/velmbackup.conf";
constexpr char kLast[] = "/usr/velm/etc/backup.last";
constexpr char kLun[] = "/usr/velm/etc/lunbkp/lunbkptask.conf";

std::string value(const char *file, const char *section, const char *key) {
    char buf[512] = "";
    if (VLIBCFileGetSectionValue(file, section, key, buf, sizeof buf) != 0) return "<none>";
    return buf;
}

// The raw line "key=..." of a section, as written (quotes kept).
std::string raw_line(const std::string &text, const std::string &section, const std::string &key) {
    size_t at = text.find("[" + section + "]\n");
    if (at == std::string::npos) return "<no section>";
    // For the last section there is no next header and end is npos, which no position exceeds, so
    // the test below lets the key through.
    const size_t end = text.find("\n[", at + 1);
    // The newline in front ties the key to the start of a line, so "name" does not match inside
    // "lunname". The search may run on into later sections; a hit beyond end belongs to one of
    // those and counts as missing.
    at = text.find("\n" + key + "=", at);
    if (at == std::string::npos || at > end) return "<none>";
    const size_t eol = text.find('\n', at + 1);
    return text.substr(at + 1, eol - at - 1);
}

// The appliance's first network card; its MAC names tasks without a directory.
// The listing of cards reads the kernel's module list and interface table.
void add_card() {
    // An empty module list is enough: the file only has to be there to be read.
    write_file("/proc/modules", "");
    write_file("/etc/sysconfig/network-scripts/ifcfg-eth0", "DEVICE=eth0\nBOOTPROTO=static\nIPADDR=192.168.1.10\nNETMASK=255.255.255.0\n");
    if (!exists("/proc/net")) {
        ASSERT_EQ(symlink("/proc/self/net", "/proc/net"), 0);
    }
    // A veth device is a virtual card, so no hardware is needed, and it is made in pairs, hence
    // the peer. The fixed address is what the name velm_0011320A0B0C in a later test is built
    // from.
    ASSERT_EQ(run({"/sbin/ip", "link", "add", "eth0", "address", "00:11:32:0a:0b:0c", "type", "veth", "peer", "name",
                   "veth9"})
                  .status,
              0);
    ASSERT_EQ(run({"/sbin/ip", "link", "set", "eth0", "up"}).status, 0);
}

// Tests using this fixture start with the configuration folder and a network card in place. The
// test without a card below uses plain TEST, so that this setup does not run.
class LegacyBackup : public testing::Test {
protected:
    void SetUp() override {
        make_dir("/usr/velm/etc");
        add_card();
    }
};

}  // namespace

TEST_F(LegacyBackup, LocalThenNetworkBecomeOneConfiguration) {
    // The folder list is split at colons, empty parts are dropped and ";," stands for a colon
    // inside a name: ":/photo:/vid;,eo" becomes "/photo" and "/vid:eo". The second task leaves out
    // dest_directory and schedule_id, which gives the defaults "LocalBackup" and -1, and its
    // incrbkp and velmeabkp values turn enable_delete and enable_thumb to false.
    write_file(kLocal, "[daily]\n"
                       "\tdest_share=\"usbshare1\"\n"
                       "\tdest_directory=\"nightly\"\n"
                       "\tbkp_folders=\":/photo:/vid;,eo\"\n"
                       "\tbkp_apps=\"brindova,blog,mail\"\n"
                       "\tschedule_id=\"-1\"\n"
                       "\ttask_id=\"t1\"\n"
                       "\tlast_bkp_time=\"2026/03/01 02:30\"\n"
                       "\tlast_bkp_result=\"40000000\"\n"
                       "[weekly]\n"
                       "\tdest_share=\"usbshare2\"\n"
                       "\tbkp_folders=\"/docs\"\n"
                       "\tincrbkp=\"1\"\n"
                       "\tvelmeabkp=\"0\"\n"
                       "\ttask_id=\"t2\"\n"
                       "\tlast_bkp_time=\"2026/03/02 03:00\"\n"
                       "\tlast_bkp_result=\"80000001\"\n");
    // Quotes inside the old values are not escaped, as in the section name off"site and the user
    // ad"min, so a value runs to the last quote of its line. The directory holds two backslashes
    // in the file and four after the conversion, which escapes each one.
    write_file(kNet, "[off\"site]\n"
                     "\tbkp_ip=\"10.0.0.5\"\n"
                     "\tbkp_server=\"nas.example\"\n"
                     "\tbkp_module=\"backup\"\n"
                     "\tbkp_auth_user=\"ad\"min\"\n"
                     "\tserver_pass2=\"c2VjcmV0\"\n"
                     "\tserver_type=\"1\"\n"
                     "\tdest_directory=\"c:\\\\d\"\n"
                     "\tbkp_folders=\"/photo\"\n"
                     "\tcompression=\"1\"\n"
                     "\tssh=\"0\"\n"
                     "\tbandwidthlimit=\"0\"\n"
                     "\ttask_id=\"t3\"\n"
                     "\tlast_bkp_time=\"2026/03/03 04:00\"\n"
                     "\tlast_bkp_status=\"4\"\n");

    ASSERT_EQ(UpdateLegacyBackupConf(), 0);
    // Within a kind the repositories are written before the tasks, and the numbers run on across
    // kinds: local takes 1 and 2, so network begins with repo_3 and task_3. Each task points to
    // its repository through repo_id. The whole text is compared, so the order of keys counts as
    // well.
    EXPECT_EQ(read_file(kConf), "[repo_1]\n"
                                "trans_type=\"local\"\n"
                                "remote_share=\"usbshare1\"\n"
                                "target_type=\"share\"\n"
                                "name=\"Local Storage 1\"\n"
                                "[repo_2]\n"
                                "trans_type=\"local\"\n"
                                "remote_share=\"usbshare2\"\n"
                                "target_type=\"share\"\n"
                                "name=\"Local Storage 2\"\n"
                                "[task_1]\n"
                                "target_dir=\"nightly\"\n"
                                "enable_thumb=true\n"
                                "linkkey=\"t1\"\n"
                                "enable_delete=true\n"
                                "backup_folders=[\"/photo\",\"/vid:eo\"]\n"
                                "backup_apps=[\"photo\",\"photo_blog\",\"mail\"]\n"
                                "sched_id=-1\n"
                                "max_hbs_version=1\n"
                                "name=\"daily\"\n"
                                "repo_id=1\n"
                                "enable_meta=true\n"
                                "[task_2]\n"
                                "target_dir=\"LocalBackup\"\n"
                                "enable_thumb=false\n"
                                "linkkey=\"t2\"\n"
                                "enable_delete=false\n"
                                "backup_folders=[\"/docs\"]\n"
                                "backup_apps=[]\n"
                                "sched_id=-1\n"
                                "max_hbs_version=1\n"
                                "name=\"weekly\"\n"
                                "repo_id=2\n"
                                "enable_meta=true\n"
                                "[repo_3]\n"
                                "trans_type=\"rsync\"\n"
                                "remote_rsync_compatible=true\n"
                                "remote_ip=\"10.0.0.5\"\n"
                                "remote_addr=\"nas.example\"\n"
                                "remote_user=\"ad\\\"min\"\n"
                                "remote_pass=\"c2VjcmV0\"\n"
                                "remote_share=\"backup\"\n"
                                "target_type=\"share\"\n"
                                "name=\"Network Storage 3\"\n"
                                "[task_3]\n"
                                "target_dir=\"c:\\\\\\\\d\"\n"
                                "enable_thumb=true\n"
                                "linkkey=\"t3\"\n"
                                "enable_delete=true\n"
                                "backup_folders=[\"/photo\"]\n"
                                "backup_apps=[]\n"
                                "sched_id=-1\n"
                                "max_hbs_version=1\n"
                                "name=\"off\\\"site\"\n"
                                "repo_id=3\n"
                                "enable_meta=true\n"
                                "trans_compress=true\n"
                                "trans_encrypt=false\n"
                                "trans_delta=false\n"
                                "data_version=\"qrv_3_0\"\n");
    // Local results are bits: 0x40000000 cancelled, bit 31 failed.
    EXPECT_EQ(read_file(kLast), "[task_1]\nstart_time=1772332200\nresult=\"cancel\"\n"
                                "[task_2]\nstart_time=1772420400\nresult=\"failed\"\n"
                                "[task_3]\nstart_time=1772510400\nresult=\"cancel\"\n");
    struct stat st {};
    ASSERT_EQ(stat(kConf, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The old files are moved, not deleted: their places in /etc are empty and regular files of
    // the same names are in the new folder.
    EXPECT_FALSE(exists(kLocal));
    EXPECT_FALSE(exists(kNet));
    EXPECT_TRUE(VLIBCFileIsRegular("/usr/velm/etc/velmbackup/velmlocalbkp.conf"));
    EXPECT_TRUE(VLIBCFileIsRegular("/usr/velm/etc/velmbackup/velmnetbkp.conf"));
}

TEST_F(LegacyBackup, LocalResultBitsCancelBeforeFailed) {
    // The bits are written as hexadecimal text without a prefix. The low bit alone, as in "1", is
    // no failure, while C0000000 has both high bits set and shows which of them is looked at
    // first.
    struct Case {
        const char *bits, *result;
    } cases[] = {
        {"0", "done"},
        {"40000000", "cancel"},
        {"80000001", "failed"},
        // Cancelled and failed at once: a cancel.
        {"C0000000", "cancel"},
        {"1", "done"},
    };
    std::string local, last;
    int n = 0;
    for (const Case &c : cases) {
        // Tasks are numbered from 1 in file order, so section [tN] of the old file has to come out
        // as [task_N].
        ++n;
        local += "[t" + std::to_string(n) +
                 "]\n\tdest_share=\"usbshare1\"\n\tbkp_folders=\"/docs\"\n"
                 "\tlast_bkp_time=\"2026/03/01 02:30\"\n\tlast_bkp_result=\"" +
                 c.bits + "\"\n";
        // The start time is read as UTC here: 2026/03/01 is day 20513 since 1970, and 20513 *
        // 86400 + 9000 seconds for 02:30 gives 1772332200.
        last += "[task_" + std::to_string(n) + "]\nstart_time=1772332200\nresult=\"" + c.result + "\"\n";
    }
    write_file(kLocal, local);
    ASSERT_EQ(UpdateLegacyBackupConf(), 0);
    EXPECT_EQ(read_file(kLast), last);
}

// One old file each; what its conversion must hold.
TEST_F(LegacyBackup, KeysOfEachKind) {
    struct Expect {
        const char *file;
        const char *section;
        const char *key;
        const char *raw;  // the whole line, or "<none>"
    };
    struct Case {
        const char *name;
        const char *file;
        const char *content;
        std::vector<Expect> expect;
        const char *log;  // a line the conversion logs, or null
    };
    // In the first case [a] and [b] agree in address, module, user and password, so they share
    // repo_1, and the server name known only to [b] is filled in there. [c] differs in its module
    // and gets repo_2. [nowhere] has neither address nor server and is skipped, so [unnamed]
    // becomes task_4; having no directory or task id, it is named after the card. In the S3 case
    // 10485760 bytes become 10, as 1 MiB is 1048576 bytes.
    const Case cases[] = {
        {"network tasks to one destination share its repository; another module gets the next",
         kNet,
         "[a]\n\tbkp_ip=\"10.0.0.5\"\n\tbkp_module=\"m1\"\n\tbkp_auth_user=\"u\"\n\tserver_pass2=\"p\"\n\ttask_id=\"a\"\n"
         "[b]\n\tbkp_ip=\"10.0.0.5\"\n\tbkp_server=\"backup.example.net\"\n\tbkp_module=\"m1\"\n\tbkp_auth_user=\"u\"\n"
         "\tserver_pass2=\"p\"\n\ttask_id=\"b\"\n"
         "[c]\n\tbkp_ip=\"10.0.0.5\"\n\tbkp_module=\"m2\"\n\tbkp_auth_user=\"u\"\n\tserver_pass2=\"p\"\n\ttask_id=\"c\"\n"
         "[nowhere]\n\tbkp_module=\"m1\"\n\ttask_id=\"d\"\n"
         "[unnamed]\n\tbkp_ip=\"10.0.0.7\"\n\tbkp_module=\"m3\"\n",
         {{kConf, "task_1", "repo_id", "repo_id=1"},
          {kConf, "task_2", "repo_id", "repo_id=1"},
          {kConf, "repo_1", "remote_addr", "remote_addr=\"backup.example.net\""},
          {kConf, "repo_1", "qrv4_server_pass", "<none>"},
          {kConf, "task_3", "repo_id", "repo_id=2"},
          {kConf, "repo_2", "name", "name=\"Network Storage 2\""},
          {kConf, "repo_2", "trans_type", "trans_type=\"rsync\""},
          {kConf, "task_4", "target_dir", "target_dir=\"velm_0011320A0B0C\""},
          {kConf, "task_4", "linkkey", "linkkey=\"velm_0011320A0B0C_0\""},
          {kConf, "task_5", "name", "<no section>"}},
         "Failed to [nowhere] Section of Network"},
        {"servers told apart by name only are two destinations",
         kNet,
         "[a]\n\tbkp_server=\"one.example\"\n\tbkp_module=\"m\"\n\tserver_type=\"0\"\n\ttask_id=\"a\"\n"
         "[b]\n\tbkp_server=\"two.example\"\n\tbkp_module=\"m\"\n\tserver_type=\"0\"\n\ttask_id=\"b\"\n",
         {{kConf, "task_2", "repo_id", "repo_id=2"},
          {kConf, "repo_1", "trans_type", "trans_type=\"rsync_hb\""},
          {kConf, "repo_1", "remote_rsync_compatible", "remote_rsync_compatible=false"},
          {kConf, "repo_1", "remote_ip", "remote_ip=\"\""},
          {kConf, "repo_2", "remote_addr", "remote_addr=\"two.example\""}},
         nullptr},
        {"amazon s3: part size in MiB, reduced redundancy, old password kept",
         kS3,
         "[cloud]\n\taccesskey=\"AK\"\n\tsecretkey=\"SK\"\n\tbucket_name=\"bk\"\n\tmultipart_size=\"10485760\"\n"
         "\tRRS=\"1\"\n\tssh=\"1\"\n\tdest_directory=\"d\"\n\ttask_id=\"s\"\n\tschedule_id=\"\"\n"
         "\tlast_bkp_time=\"2026/03/03 04:00\"\n\tlast_bkp_status=\"0\"\n\tbkp_again_policy=\"skip\"\n",
         {{kConf, "repo_1", "trans_type", "trans_type=\"aws_s3\""},
          {kConf, "repo_1", "remote_secret", "remote_secret=\"SK\""},
          {kConf, "repo_1", "target_type", "target_type=\"cloud\""},
          {kConf, "repo_1", "name", "name=\"Amazon S3 Storage 1\""},
          {kConf, "task_1", "trans_part_size", "trans_part_size=10"},
          {kConf, "task_1", "trans_is_rrs", "trans_is_rrs=true"},
          {kConf, "task_1", "trans_encrypt", "trans_encrypt=true"},
          {kConf, "task_1", "sched_id", "sched_id=-1"},
          {kConf, "task_1", "qrv4_bkp_again_policy", "qrv4_bkp_again_policy=\"skip\""},
          {kLast, "task_1", "result", "result=\"done\""}},
         nullptr},
        {"local: an unnamed folder list, control characters, a plain result",
         kLocal,
         "[x]\n\tdest_share=\"s\"\n\tbkp_folders=\":/a\tb::\"\n\ttask_id=\"x\"\n\tdest_id=\"7\"\n\tdest_type=\"usb\"\n"
         "\tmetadatabkp=\"0\"\n\tmaxConfVersion=\"3\"\n\tlast_bkp_time=\"2026/03/01 02:30\"\n\tlast_bkp_result=\"0\"\n"
         "[no share]\n\ttask_id=\"y\"\n",
         {{kConf, "task_1", "backup_folders", "backup_folders=[\"/a\\u0009b\"]"},
          {kConf, "task_1", "enable_meta", "enable_meta=false"},
          {kConf, "task_1", "max_hbs_version", "max_hbs_version=3"},
          {kConf, "task_1", "qrv4_dest_id", "qrv4_dest_id=\"7\""},
          {kConf, "task_1", "qrv4_dest_type", "qrv4_dest_type=\"usb\""},
          {kLast, "task_1", "result", "result=\"done\""},
          {kConf, "task_2", "name", "<no section>"}},
         "Failed to [no share] Section of Local"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one sandbox. A configuration left over would make the numbering go on
        // instead of starting at 1, and a result file already in place can make the run fail, as
        // AForeignResultFileIsKept shows.
        remove_path(kConf);
        remove_path(kLast);
        write_file(c.file, c.content);
        // The second network case finds the file of the first one still in the velmbackup folder,
        // so moving the old file away has to replace what is there.
        ASSERT_EQ(UpdateLegacyBackupConf(), 0);
        const std::string conf = read_file(kConf), last = read_file(kLast);
        // The table names its files by the constants themselves, so comparing the pointers is
        // enough to pick the right text.
        for (const Expect &e : c.expect)
            EXPECT_EQ(raw_line(e.file == kConf ? conf : last, e.section, e.key), e.raw) << e.section << " " << e.key;
        // Converted, even with a task skipped: the old file is moved away.
        EXPECT_FALSE(exists(c.file));
        if (c.log) {
            EXPECT_TRUE(syslog_contains(c.log));
        }
    }
}

TEST_F(LegacyBackup, ScheduledTasksRunTheNewProgram) {
    // Each old program has its line in the crontab, and the quoted task name ties that line to a
    // section of the files below.
    write_file("/etc/crontab", "30\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"daily\"\n"
                               "0\t4\t*\t*\t*\troot\t/usr/velm/bin/velmnetbkp -a \"remote\"\n");
    write_file(kLocal, "[daily]\n\tdest_share=\"s\"\n\ttask_id=\"a\"\n");
    write_file(kNet, "[remote]\n\tbkp_ip=\"10.0.0.9\"\n\tbkp_module=\"m\"\n\ttask_id=\"b\"\n");
    // This step has to run while the old files are still in place: it makes scheduler tasks of the
    // crontab lines and stores their ids as schedule_id in the matching sections.
    ASSERT_EQ(UpdateBackupSchedToTask(), 0);
    const long localId = std::stol(value(kLocal, "daily", "schedule_id"));
    const long netId = std::stol(value(kNet, "remote", "schedule_id"));

    ASSERT_EQ(UpdateLegacyBackupConf(), 0);
    EXPECT_EQ(value(kConf, "task_1", "sched_id"), std::to_string(localId));
    EXPECT_EQ(value(kConf, "task_2", "sched_id"), std::to_string(netId));
    // The command names a task by its number in the new configuration, so the local task ends in 1
    // and the network task in 2. The ids stay the same; only what they run is changed.
    for (const auto &[id, command] : std::map<long, std::string>{{localId, "/usr/velm/bin/velmbackup --backup 1"},
                                                                  {netId, "/usr/velm/bin/velmbackup --backup 2"}}) {
        velm::SchedTaskOwner task(VELMSchedTaskAlloc());
        // Loading by id reads the stored task, so the new command is seen to have been saved.
        ASSERT_EQ(VELMSchedTaskLoad(id, task.get()), 0);
        char cmd[256] = "";
        VELMSchedTaskGetCmd(cmd, sizeof cmd, task.get());
        EXPECT_EQ(std::string(cmd), command);
    }
}

// A kind that could not be moved away is converted by the next run, and
// numbered after what the first run wrote.
TEST_F(LegacyBackup, AFailedKindIsConvertedByTheNextRun) {
    write_file(kLocal, "[a]\n\tdest_share=\"s\"\n\ttask_id=\"a\"\n");
    write_file(kNet, "[b]\n\tbkp_ip=\"10.0.0.9\"\n\tbkp_module=\"m\"\n\ttask_id=\"b\"\n");
    // A folder with something in it stands where the file should go, and a file cannot be renamed
    // over a folder. The local file has a free path and is still moved.
    make_dir("/usr/velm/etc/velmbackup/velmnetbkp.conf/busy");  // the move fails

    // The result is -1 although the local kind went through. Its task stays in the configuration,
    // and nothing of the network kind is written while its old file remains, since the next run
    // would otherwise add that task twice.
    EXPECT_EQ(UpdateLegacyBackupConf(), -1);
    EXPECT_TRUE(syslog_contains("Failed to move [Network] Backup Config"));
    EXPECT_TRUE(exists(kNet));
    EXPECT_EQ(value(kConf, "task_1", "name"), "a");
    EXPECT_EQ(value(kConf, "task_2", "name"), "<none>");

    remove_path("/usr/velm/etc/velmbackup/velmnetbkp.conf");
    EXPECT_EQ(UpdateLegacyBackupConf(), 0);
    // The second run reads the existing configuration for its numbers: repo_1 and task_1 are
    // taken, so the network kind gets repo_2 and task_2, and the name of the repository follows
    // that number.
    EXPECT_EQ(value(kConf, "repo_2", "name"), "Network Storage 2");
    EXPECT_EQ(value(kConf, "task_2", "name"), "b");
    EXPECT_EQ(value(kConf, "task_2", "repo_id"), "2");
    EXPECT_EQ(value(kConf, "task_1", "name"), "a");
    EXPECT_FALSE(exists(kNet));
}

// The result file cannot be written: the run leaves everything as it found
// it, and the next run converts all of it.
TEST_F(LegacyBackup, AFailedWritePutsEverythingBack) {
    write_file(kLocal, "[a]\n\tdest_share=\"s\"\n\ttask_id=\"a\"\n");
    write_file(kNet, "[b]\n\tbkp_ip=\"10.0.0.9\"\n\tbkp_module=\"m\"\n\ttask_id=\"b\"\n");
    // Kept in memory to compare the files byte for byte after the failed run.
    const std::string local = read_file(kLocal), net = read_file(kNet);
    // The error comes late, when the result file is being flushed to disk. The fault is used up by
    // the first run, so the second one goes through without any clean-up in between.
    inject_fault("fsync", kLast, 1, EIO);

    EXPECT_EQ(UpdateLegacyBackupConf(), -1);
    // Both output files are gone again, and the old files are back in /etc with no copy in the new
    // folder. A leftover of either sort would make the next run number its tasks wrongly or stop.
    EXPECT_FALSE(exists(kConf));
    EXPECT_FALSE(exists(kLast));
    EXPECT_EQ(read_file(kLocal), local);
    EXPECT_EQ(read_file(kNet), net);
    EXPECT_FALSE(exists("/usr/velm/etc/velmbackup/velmlocalbkp.conf"));

    EXPECT_EQ(UpdateLegacyBackupConf(), 0);
    // Task number 2 shows that the second run started from nothing: local is again task_1 and
    // network comes after it.
    EXPECT_EQ(value(kConf, "task_2", "name"), "b");
    EXPECT_FALSE(exists(kNet));
}

TEST_F(LegacyBackup, AForeignResultFileIsKept) {
    write_file(kLocal, "[a]\n\tdest_share=\"s\"\n\ttask_id=\"a\"\n");
    // A result file without a configuration beside it. The step does not overwrite or extend it.
    write_file(kLast, "[task_1]\nresult=\"done\"\n");
    EXPECT_EQ(UpdateLegacyBackupConf(), -1);
    // Error 17 is EEXIST: the message reports that the file is there, although its text speaks of
    // stat.
    EXPECT_TRUE(syslog_contains("Failed to stat file [/usr/velm/etc/backup.last], errno=[17/File exists]"));
    EXPECT_EQ(read_file(kLast), "[task_1]\nresult=\"done\"\n");
    EXPECT_FALSE(exists(kConf));
    // The refusal comes without a trace: the old file can still be converted once the result file
    // is out of the way.
    EXPECT_TRUE(exists(kLocal));
}

TEST(LegacyBackupNoCard, TasksNamedByTheCardAreSkipped) {
    write_file("/proc/modules", "");
    // The task has neither a directory nor a task id, so both would have to be made from the
    // card's address, and this sandbox has set up no card.
    write_file(kNet, "[a]\n\tbkp_ip=\"10.0.0.7\"\n\tbkp_module=\"m\"\n");
    // A task that cannot be named is skipped and logged, but the step still succeeds and moves the
    // old file away, as for the other skipped tasks above.
    EXPECT_EQ(UpdateLegacyBackupConf(), 0);
    EXPECT_TRUE(syslog_contains("VELMNetGetCard1() failed!!"));
    EXPECT_TRUE(syslog_contains("Failed to [a] Section of Network"));
    EXPECT_EQ(read_file(kConf), "");
    EXPECT_FALSE(exists(kNet));
}

TEST_F(LegacyBackup, NothingToConvert) {
    write_file(kS3, "");  // a file without tasks stays where it is
    EXPECT_EQ(UpdateLegacyBackupConf(), 0);
    EXPECT_FALSE(exists(kConf));
    EXPECT_FALSE(exists(kLast));
    EXPECT_TRUE(exists(kS3));
    // An existing but empty file is fine for the folder step as well. Once it is removed, the step
    // says in the log that there is nothing to do and still returns 0.
    EXPECT_EQ(UpdateBkpFoldersConf(), 0);
    remove_path(kS3);
    EXPECT_EQ(UpdateBkpFoldersConf(), 0);
    EXPECT_TRUE(syslog_contains("No backup share list to convert"));
    EXPECT_EQ(UpdateLunBkpDestType(), 0);
    EXPECT_TRUE(syslog_contains("No LUN backup task to convert"));
}

TEST_F(LegacyBackup, SharesBecomeFolders) {
    // Three states of a task. In [a] the share names each get a slash and are joined by colons,
    // "photo,video" to "/photo:/video". In [b] an existing folder list wins and the share list is
    // just removed. [c] has no share list and stays as it is.
    write_file(kLocal, "[a]\n\tbkp_shares=\"photo,video\"\n\tdest_share=\"s\"\n"
                       "[b]\n\tbkp_folders=\"/x/y\"\n\tbkp_shares=\"x\"\n"
                       "[c]\n\tbkp_folders=\"/kept\"\n");
    // An empty share list is still a list: it becomes an empty folder list and not an error.
    write_file(kNet, "[n]\n\tbkp_shares=\"\"\n");
    ASSERT_EQ(UpdateBkpFoldersConf(), 0);
    EXPECT_EQ(value(kLocal, "a", "bkp_folders"), "/photo:/video");
    EXPECT_EQ(value(kLocal, "a", "bkp_shares"), "<none>");
    EXPECT_EQ(value(kLocal, "a", "dest_share"), "s");
    EXPECT_EQ(value(kLocal, "b", "bkp_folders"), "/x/y");
    EXPECT_EQ(value(kLocal, "b", "bkp_shares"), "<none>");
    // The raw text is searched, because reading the value alone would not show that the tab and
    // the quotes of an untouched section are kept.
    EXPECT_NE(read_file(kLocal).find("[c]\n\tbkp_folders=\"/kept\"\n"), std::string::npos);
    EXPECT_NE(read_file(kNet).find("\tbkp_folders=\"\"\n"), std::string::npos);

    // A task with neither list cannot be converted: the step stops there.
    write_file(kS3, "[s]\n\tbucket_name=\"b\"\n");
    // The local and network files hold only folder lists by now and pass unchanged, so this
    // failure comes from the S3 file.
    EXPECT_EQ(UpdateBkpFoldersConf(), -1);
    EXPECT_TRUE(syslog_contains("Fail to convert bkp_share to bkp_folder in /etc/velmnetbkps3.conf"));
    EXPECT_TRUE(syslog_contains("Failed to UpdateS3BkpConf"));
}

TEST_F(LegacyBackup, LunTasksNameTheirDestination) {
    // Two known shares, one on an internal volume and one on a USB volume, so that the same old
    // value 0 can lead to either word.
    shares::store({{.name = "vault", .path = "/volume1/vault"}, {.name = "usbshare1", .path = "/volumeUSB1/usbshare"}});
    // Type 1 becomes "network". For type 0 the share is the part of full_path before the slash:
    // "vault/luns" gives vault, which is internal. A share that no longer exists counts as
    // external. Without a slash, or with a type such as 7, the old value is left and a message is
    // logged.
    write_file(kLun, "[net]\n\tdest_type=\"1\"\n\tlunname=\"l1\"\n"
                     "[inside]\n\tdest_type=\"0\"\n\tfull_path=\"vault/luns\"\n"
                     "[usb]\n\tdest_type=\"0\"\n\tfull_path=\"usbshare1/luns\"\n"
                     "[gone]\n\tdest_type=\"0\"\n\tfull_path=\"removed/luns\"\n"
                     "[bare]\n\tdest_type=\"0\"\n\tfull_path=\"vault\"\n"
                     "[odd]\n\tdest_type=\"7\"\n",
               0640);
    // Tasks that cannot be translated do not fail the step; they are only visible in the log and
    // by their unchanged values.
    ASSERT_EQ(UpdateLunBkpDestType(), 0);
    const std::map<std::string, std::string> want = {{"net", "network"}, {"inside", "internal"}, {"usb", "external"},
                                                     {"gone", "external"}, {"bare", "0"},        {"odd", "7"}};
    for (const auto &[section, word] : want) EXPECT_EQ(value(kLun, section.c_str(), "dest_type"), word) << section;
    EXPECT_EQ(value(kLun, "net", "lunname"), "l1");
    EXPECT_TRUE(syslog_contains("unable to get share name"));
    EXPECT_TRUE(syslog_contains("illegal value for dest_type"));
    EXPECT_TRUE(syslog_contains("failed to get share, assume share is external device"));
    struct stat st {};
    ASSERT_EQ(stat(kLun, &st), 0);
    // The mode 0640 given above is not the usual one, so it shows that rewriting the file keeps
    // its rights.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(exists("/tmp/lunbkptask.conf"));
    // The option -A lists hidden names too, so a working copy beside the file would show up as
    // well.
    EXPECT_EQ(run({"/bin/ls", "-A", "/usr/velm/etc/lunbkp"}).out, "lunbkptask.conf\n");
}

// Each step twice: the second run changes no byte and logs no complaint
// about what the first one wrote.
TEST_F(LegacyBackup, SecondRunChangesNothing) {
    struct Case {
        const char *name;
        std::function<void()> setup;
        int (*step)();
        // What is compared between the runs. The conversion lists its old paths as well, because
        // they have to stay missing after the second run.
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"folders",
         [] {
             // Section [b] has both lists, so the first run has to drop one of them; the second
             // run then meets folder lists only.
             write_file(kLocal, "[a]\n\tbkp_shares=\"p,v\"\n[b]\n\tbkp_folders=\"/x\"\n\tbkp_shares=\"x\"\n");
             write_file(kNet, "[n]\n\tbkp_shares=\"q\"\n");
         },
         UpdateBkpFoldersConf, {kLocal, kNet}},
        {"conversion",
         [] {
             // A last run is included so that the result file has content, and the second run
             // meets that file without treating it as an obstacle.
             write_file(kLocal, "[a]\n\tdest_share=\"s\"\n\ttask_id=\"a\"\n\tlast_bkp_time=\"2026/03/01 02:30\"\n"
                                "\tlast_bkp_result=\"0\"\n");
             write_file(kS3, "[c]\n\taccesskey=\"k\"\n\tsecretkey=\"s\"\n\tbucket_name=\"b\"\n\ttask_id=\"c\"\n");
         },
         UpdateLegacyBackupConf,
         {kConf, kLast, "/usr/velm/etc/velmbackup/velmlocalbkp.conf", "/usr/velm/etc/velmbackup/velmnetbkps3.conf",
          kLocal, kS3}},
        {"lun",
         [] {
             shares::store({{.name = "vault", .path = "/volume1/vault"}});
             // After the first run the types are words. The second run has to accept "network" and
             // "internal" as done and not report them as illegal values.
             write_file(kLun, "[a]\n\tdest_type=\"1\"\n[b]\n\tdest_type=\"0\"\n\tfull_path=\"vault/l\"\n");
         },
         UpdateLunBkpDestType, {kLun}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sandbox is not emptied between cases, so the network file of the folder case is
        // still there when the conversion first runs. Its task names no server, so it is skipped
        // and the file moved away before the second run.
        c.setup();
        ASSERT_EQ(c.step(), 0);
        std::map<std::string, std::string> first;
        // "<missing>" takes the place of the content, so a file that appears or disappears in the
        // second run counts as a change too.
        for (const auto &f : c.files) first[f] = exists(f) ? read_file(f) : "<missing>";
        // The log keeps the lines of the first run, which may hold complaints; counting them here
        // limits the check below to what the second run adds.
        const size_t logged = syslog_lines().size();
        ASSERT_EQ(c.step(), 0);
        for (const auto &f : c.files) EXPECT_EQ(exists(f) ? read_file(f) : "<missing>", first[f]) << f;
        const auto lines = syslog_lines();
        for (size_t i = logged; i < lines.size(); ++i) {
            const std::string &line = lines[i].text;
            EXPECT_EQ(line.find("illegal"), std::string::npos) << line;
            // "Fail" is part of "Failed" as well, so one search covers both ways in which the
            // steps begin their messages.
            EXPECT_EQ(line.find("Fail"), std::string::npos) << line;
        }
    }
}

// Declared as a program linking the library by the name would declare it.
extern "C" int UPDTStrEscapeQuote(const char *szSrc, char *szDst, size_t cbDst);

TEST(LegacyBackupText, EscapeQuoteDoublesBackslashesAndGuardsItsBuffer) {
    struct Case {
        const char *src;
        // The size includes the final NUL. The three characters a, quote and backslash become
        // five, so a buffer of 6 is just enough and 5 is refused.
        size_t size;
        int result;
        const char *out;
    } cases[] = {
        {"plain", 16, 0, "plain"},
        {R"(say "hi" \ bye)", 32, 0, R"(say \"hi\" \\ bye)"},
        {R"(a"\)", 6, 0, R"(a\"\\)"},  // the result and its NUL fill the buffer exactly
        {R"(a"\)", 5, -1, ""},         // one byte short
        {nullptr, 16, -1, ""},
    };
    for (const Case &c : cases) {
        char out[32] = "";
        // The table's sizes do not exceed the 32 bytes of out, so the limit passed to the function
        // is real, even where it is smaller than the buffer.
        EXPECT_EQ(UPDTStrEscapeQuote(c.src, out, c.size), c.result) << c.out;
        // After a failure the content of the buffer is not checked, so a caller should go by the
        // result and not by the text.
        if (c.result == 0) {
            EXPECT_STREQ(out, c.out);
        }
    }
    char same[16] = "x";
    // The escaped text can be longer than its source, so writing it over the source would destroy
    // characters not yet read; the same buffer for both is refused.
    EXPECT_EQ(UPDTStrEscapeQuote(same, same, sizeof same), -1);
    EXPECT_EQ(UPDTStrEscapeQuote("x", nullptr, 16), -1);
}
