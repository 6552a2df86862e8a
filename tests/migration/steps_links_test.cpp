// Configuration files kept as links, through the steps that rewrite them: a
// link only root can re-point is written through (the file it names is
// converted, the link stays); any other link is refused, and the step
// changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sandbox.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

TEST(StepsOnLinks, AStepWritesThroughRootsLinkAndRefusesAnyOther) {
    const struct {
        const char *name;
        int (*step)();
        const char *conf;
        std::string old;
        std::string converted;  // what the file the link names holds after
    } steps[] = {
        {"crontab", UpdateCrondConf, "/etc/crontab", "0 1 * * * root vacuumdb -a\n0 2 * * * root /bin/true\n",
         "0 2 * * * root /bin/true\n"},
        {"smbpasswd", UpdateSmbPasswdSysUsers, "/usr/velm/etc/private/smbpasswd",
         "daemon:1:XX:YY:[U ]:LCT-1:\nadmin:1024:XX:YY:[U ]:LCT-1:\n", "admin:1024:XX:YY:[U ]:LCT-1:\n"},
        {"snmpd.conf", UpdateSnmpdConf, "/usr/velm/etc/snmpd.conf", "syslocation here\n",
         "rocommunity hunb localhost\n"},
        {"index_folder.conf", UpdateIndexFolderConf, "/usr/velm/etc/index_folder.conf",
         "[{\"path\":\"/music\",\"default\":true}]",
         "[\n  {\n    \"path\":\"\\/music\",\n    \"default\":false,\n    \"name\":\"music\"\n  }\n]"},
        {"velmsms.conf", UpdateSmsOrange, "/usr/velm/etc/velmsms.conf",
         "[Orange]\nx=1\n[velmsms]\nserver=\"Orange\"\n",
         "[velmsms]\n\tpasswd=\"\"\n\tuser=\"\"\n\tserver=\"clickatell\"\n\tsms_enable=\"no\"\n"},
    };
    const struct {
        const char *name;
        const char *store;  // the folder of the file the link names
        mode_t store_mode;
        uid_t link_owner;
        bool through;
    } links[] = {
        {"root's link", "/usr/velm/store", 0755, 0, true},
        {"link into a folder others may write", "/var/open", 0777, 0, false},
        {"link owned by a user", "/usr/velm/store", 0755, 1000, false},
    };
    for (const auto &s : steps) {
        for (const auto &l : links) {
            SCOPED_TRACE(std::string(s.name) + ", " + l.name);
            const std::string file = std::string(l.store) + "/" + s.name;
            remove_path(s.conf);
            remove_path(file);
            make_dir(l.store, l.store_mode);
            ASSERT_EQ(chmod(l.store, l.store_mode), 0);
            make_dir(std::string(s.conf).substr(0, std::string(s.conf).rfind('/')));
            write_file(file, s.old, 0600);
            ASSERT_EQ(symlink(file.c_str(), s.conf), 0);
            ASSERT_EQ(lchown(s.conf, l.link_owner, l.link_owner), 0);

            const int ret = s.step();
            if (!l.through && s.step != UpdateCrondConf) {  // the crontab step only logs
                EXPECT_EQ(ret, -1) << "a refusal is a failure";
            }
            struct stat st {};
            ASSERT_EQ(lstat(s.conf, &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
            EXPECT_EQ(read_file(file), l.through ? s.converted : s.old);
        }
    }
}

}  // namespace
