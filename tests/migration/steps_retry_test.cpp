// Steps whose write fails report the failure (the runner then counts the
// step as failed), leave the file as it was, and convert it on the next run.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "sandbox.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

// Drives migration steps through a disk error and then a normal run. One test walks a table of
// steps: it writes the old content, makes the first sync of that file fail, and checks the step's
// result and the file after both runs. The other test follows a conversion that reads one file and
// writes another, where the source may go only once the target is stored.
struct RetryCase {
    const char *name;
    std::string file, before;
    int (*step)();
    std::string after;  // the file once the next run converted it
};

}  // namespace

TEST(StepRetry, FailedWriteFailsTheStepAndTheNextRunConverts) {
    // The defaults hold no sata_deep_sleep_en, which makes MigrateCheckSataDeepSleep drop the key
    // instead of keeping it.
    write_file("/etc.defaults/velminfo.conf", "maxlanport=\"2\"\n");
    install_fake("/usr/velm/bin/velmqrvnotify");
    const RetryCase cases[] = {
        {"UpdateNfsV4Enable", "/etc/nfs/velm_nfs_conf", "nfs_enable=yes\n", UpdateNfsV4Enable,
         "nfs_enable=yes\nnfsv4_enable=yes\n"},
        {"UpdateDDNSHeartbeat", "/etc/ddns.conf", "[Korvalen]\n\tenable_heartbeat=no\n", UpdateDDNSHeartbeat,
         "[Korvalen]\n\tenable_heartbeat=yes\n"},
        {"UpdateDDNSConfDNSPod", "/etc/ddns.conf", "[www.dnspod.com]\n\tprovider=www.dnspod.com\n",
         UpdateDDNSConfDNSPod, "[www.dnspod.cn]\n\tprovider=www.dnspod.cn\n"},
        {"UpdatePort412Conflict", "/etc/velminfo.conf", "ftpport=\"412\"\n", UpdatePort412Conflict, "ftpport=\"21\"\n"},
        {"MigrateCheckSataDeepSleep", "/etc/velminfo.conf", "sata_deep_sleep_en=\"yes\"\nx=\"1\"\n",
         MigrateCheckSataDeepSleep, "x=\"1\"\n"},
        {"UpdateIndexFolderConf", "/usr/velm/etc/index_folder.conf",
         "[{\"path\":\"/music\",\"name\":\"m\",\"default\":true}]", UpdateIndexFolderConf,
         "[\n  {\n    \"path\":\"\\/music\",\n    \"name\":\"music\",\n    \"default\":false\n  }\n]"},
        {"UpdateOpenVPNClientConf", "/usr/velm/etc/velmvpnclient/openvpn/ovpn_1.conf", "remote=x\n",
         UpdateOpenVPNClientConf,
         "remote=x\nplugin=/lib/openvpn/openvpn-down-root.so /usr/velm/etc.defaults/velmvpnclient/scripts/ip-down\n"},
    };
    for (const RetryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fault left from the previous row must not hit this one: two rows share /etc/ddns.conf
        // and two share /etc/velminfo.conf.
        clear_faults();
        write_file(c.file, c.before);
        // The 1 picks the first fsync of this file, so the second call of the step below meets no
        // fault.
        inject_fault("fsync", c.file, 1, EIO);
        EXPECT_EQ(c.step(), -1);
        EXPECT_EQ(read_file(c.file), c.before);
        EXPECT_EQ(c.step(), 0);
        EXPECT_EQ(read_file(c.file), c.after);
    }
}

TEST(StepRetry, EventLogWithoutItsTextFileStaysForTheNextRun) {
    // The explicit length 8 matters: built from the literal alone, the string would end at its
    // first 0 byte.
    const std::string binary = std::string(8, '\0') + std::string("\0\0\0\x10\0\0\0\x10", 8);
    write_file("/var/log/velmconn.log", binary);
    make_dir("/var/log/velmlog/velmconn.log");  // the text file cannot be made
    EXPECT_EQ(UpdateEventLogToText(), -1);
    EXPECT_TRUE(syslog_contains("output log file open failed"));
    EXPECT_EQ(read_file("/var/log/velmconn.log"), binary);

    // The text file cannot be synced: the binary log is not removed.
    remove_path("/var/log/velmlog/velmconn.log");
    inject_fault("fsync", "/var/log/velmlog/velmconn.log", 1, EIO);
    EXPECT_EQ(UpdateEventLogToText(), -1);
    EXPECT_TRUE(syslog_contains("failed to write /var/log/velmlog/velmconn.log"));
    EXPECT_EQ(read_file("/var/log/velmconn.log"), binary);
    // The failed run must also take away the text file it had begun.
    EXPECT_FALSE(exists("/var/log/velmlog/velmconn.log"));

    // The one failing sync is used up, so this run finishes and may remove the binary log.
    EXPECT_EQ(UpdateEventLogToText(), 0);
    EXPECT_FALSE(exists("/var/log/velmconn.log"));
    EXPECT_EQ(read_file("/var/log/velmlog/velmconn.log"), "");
}
