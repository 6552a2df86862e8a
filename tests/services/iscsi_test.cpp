/*
 * Checks two readers of iSCSI settings: one that lists the section names of a configuration file,
 * and one that fills a LUN backup task record from the section named after the task. A test writes
 * the file, calls the reader, then compares the returned count with the data handed back. Records
 * start out filled with marker values, so a field that the reader left alone can be told from one
 * it wrote. After some reads a child process tries the task lock, to show that the reader gave it
 * back.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/core/strlist.h"
#include "velm/services/iscsi.h"

using velm::test::make_dir;
using velm::test::write_file;

namespace {

using Strings = std::vector<std::string>;

const std::string kTaskConf = VELM_LUNBKP_TASK_CONF;

Strings items(const VLIBCSzList *p) {
    Strings out;
    for (int i = 0; i < p->nItem; ++i) out.emplace_back(VLIBCSzListGet(p, i));
    return out;
}

// A record whose every field shows whether it was written.
VELM_LUNBKP_TASK marked_task() {
    // The zero fill leaves the unmarked text fields as empty strings. The markers "old" and 7
    // appear as values in none of the task files below, so finding one after a read means the
    // field was not written.
    VELM_LUNBKP_TASK t;
    std::memset(&t, 0, sizeof t);
    std::strcpy(t.szLunName, "old");
    std::strcpy(t.szFullPath, "old");
    std::strcpy(t.szBkpIp, "old");
    std::strcpy(t.szServerPasswd, "old");
    t.lastBkpResult = 7;
    t.stage = 7;
    t.destType = 7;
    t.lunSize = 7;
    t.scheduleId = 7;
    return t;
}

// Whether another process can take the task lock at once.
bool lock_is_free() {
    pid_t pid = fork();
    if (pid == 0) {
        VLIBCFileLockCloseAll();  // a fresh open, not this process's hold
        // The non-blocking mode turns a held lock into a failure instead of a wait. _exit skips
        // the exit handlers and buffered output inherited from the test process.
        _exit(VLIBCFileLock(VLIBC_LOCK_LUNBKPTASK | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 0) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(IscsiConfSectionEnum, ListsSectionsInFileOrder) {
    write_file("/etc/iscsi.conf", "[target2]\nname=b\n[target1]\nname=a\n\n[lun]\n");
    VLIBCSzList *list = nullptr;
    // The count includes [lun], which has no keys, and target2 before target1 rules out sorting.
    ASSERT_EQ(VELMIscsiConfSectionEnum("/etc/iscsi.conf", &list), 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(items(list), (Strings{"target2", "target1", "lun"}));
    VLIBCSzListFree(list);
}

TEST(IscsiConfSectionEnum, FileWithoutSectionsGivesAnEmptyNewList) {
    write_file("/etc/iscsi.conf", "key=value\n");
    VLIBCSzList *list = nullptr;
    // A readable file without sections still hands over a list that the caller must free, while a
    // missing file also returns 0 but hands over nothing.
    ASSERT_EQ(VELMIscsiConfSectionEnum("/etc/iscsi.conf", &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->nItem, 0);
    VLIBCSzListFree(list);
}

TEST(IscsiConfSectionEnum, NotARegularFileLeavesThePointerAlone) {
    make_dir("/etc/iscsi.d");
    // A real address is used rather than null, so that a reader clearing the pointer would be
    // noticed as well as one replacing it.
    VLIBCSzList sentinel{};
    for (const char *path : {"/etc/missing.conf", "/etc/iscsi.d"}) {
        VLIBCSzList *list = &sentinel;
        EXPECT_EQ(VELMIscsiConfSectionEnum(path, &list), 0) << path;
        EXPECT_EQ(list, &sentinel) << path;
    }
}

TEST(IscsiConfSectionEnum, MissingArgumentsAreRefused) {
    VLIBCSzList *list = nullptr;
    EXPECT_EQ(VELMIscsiConfSectionEnum(nullptr, &list), -1);
    EXPECT_EQ(VELMIscsiConfSectionEnum("/etc/iscsi.conf", nullptr), -1);
    EXPECT_TRUE(velm::test::syslog_contains("Bad parameters"));
}

TEST(IscsiLunbkpTaskconfigGet, FillsPresentKeysOnly) {
    // The other section comes first with its own lunname, so a reader that ignored section names
    // would return "x".
    write_file(kTaskConf, "[other]\nlunname=x\n[task1]\nlunname=LUN-1\ndest_type=external\n");
    VELM_LUNBKP_TASK t = marked_task();
    ASSERT_EQ(VELMIscsiLunbkpTaskconfigGet("task1", &t), 2);
    EXPECT_STREQ(t.szLunName, "LUN-1");
    EXPECT_EQ(t.destType, VELM_LUNBKP_DEST_EXTERNAL);
    EXPECT_STREQ(t.szFullPath, "old");
    EXPECT_STREQ(t.szServerPasswd, "old");
    EXPECT_EQ(t.stage, 7);
    EXPECT_EQ(t.lunSize, 7);
    EXPECT_EQ(t.scheduleId, 7);
    EXPECT_TRUE(lock_is_free());
}

TEST(IscsiLunbkpTaskconfigGet, AllKeysWithLimitsAndWideNumbers) {
    // The expected name is cut to the field size less one for the terminator, and the cut key
    // still counts among the 12.
    const std::string longName(300, 'n');
    write_file(kTaskConf, "[t]\nlunname=" + longName +
                              "\nfull_path=/volume1/lun\nbackup_user=admin\nlast_bkp_time=2024/01/02 03:04\n"
                              "bkp_server=srv\nbkp_ip=192.168.100.200:3260:xx\nserver_passwd=secret\n"
                              "last_bkp_result=-3\nstage=4\ndest_type=network\nlunsize=5000000000\n"
                              "schedule_id=12\n");
    VELM_LUNBKP_TASK t = marked_task();
    ASSERT_EQ(VELMIscsiLunbkpTaskconfigGet("t", &t), 12);
    EXPECT_EQ(std::string(t.szLunName), longName.substr(0, sizeof t.szLunName - 1));
    EXPECT_STREQ(t.szFullPath, "/volume1/lun");
    EXPECT_STREQ(t.szBackupUser, "admin");
    EXPECT_STREQ(t.szLastBkpTime, "2024/01/02 03:04");
    EXPECT_STREQ(t.szBkpServer, "srv");
    EXPECT_STREQ(t.szBkpIp, "192.168.100.200:3260");
    EXPECT_STREQ(t.szServerPasswd, "secret");
    EXPECT_EQ(t.lastBkpResult, -3);
    EXPECT_EQ(t.stage, 4);
    EXPECT_EQ(t.destType, VELM_LUNBKP_DEST_NETWORK);
    // This number is above 4294967296; kept in 32 bits it would come back as 705032704.
    EXPECT_EQ(t.lunSize, 5000000000LL);
    EXPECT_EQ(t.scheduleId, 12);
}

TEST(IscsiLunbkpTaskconfigGet, DestinationTypeTable) {
    struct Case {
        const char *line;
        int type;
    };
    // Names match by exact case, and a number is not accepted. The "stage=1" row shows that a
    // section with some key but no dest_type still resets the type from 7 to 0.
    const Case cases[] = {
        {"dest_type=network", 1}, {"dest_type=internal", 2}, {"dest_type=external", 3},
        {"dest_type=Network", 0}, {"dest_type=1", 0},        {"stage=1", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(kTaskConf, std::string("[t]\n") + c.line + "\n");
        VELM_LUNBKP_TASK t = marked_task();
        EXPECT_EQ(VELMIscsiLunbkpTaskconfigGet("t", &t), 1);
        EXPECT_EQ(t.destType, c.type);
    }
}

TEST(IscsiLunbkpTaskconfigGet, MissingFileOrSectionLeavesTheRecord) {
    // One record serves all three calls, so a write by any of them shows in the checks at the end.
    // The first call has to precede write_file, because it needs the file to be absent.
    VELM_LUNBKP_TASK t = marked_task();
    EXPECT_EQ(VELMIscsiLunbkpTaskconfigGet("t", &t), 0) << "no file";
    write_file(kTaskConf, "[other]\nlunname=x\n[empty]\n");
    EXPECT_EQ(VELMIscsiLunbkpTaskconfigGet("t", &t), 0) << "no section";
    EXPECT_EQ(VELMIscsiLunbkpTaskconfigGet("empty", &t), 0) << "empty section";
    EXPECT_STREQ(t.szLunName, "old");
    EXPECT_EQ(t.destType, 7);
    EXPECT_TRUE(lock_is_free());
}

TEST(IscsiLunbkpTaskconfigGet, MissingArgumentsAreRefused) {
    VELM_LUNBKP_TASK t = marked_task();
    EXPECT_EQ(VELMIscsiLunbkpTaskconfigGet(nullptr, &t), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(VELMIscsiLunbkpTaskconfigGet("t", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}
