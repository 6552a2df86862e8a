// The web-server and PHP migration steps against the files they rewrite.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "sandbox.h"
#include "velm/migration.h"

using namespace velm::test;

// Lines that exist are rewritten where they stand and missing ones are appended, LC_ALL before
// LANG. The second case shows the difference: LANG stays first because it was first in the old
// file.
TEST(WebSteps, ProfileGetsUtf8Locale) {
    // The last case guards the join: without a line feed put in first, the file would read "umask
    // 022export LC_ALL=..." and the shell would run neither line as meant.
    struct Case {
        const char *name, *before, *after;
    } cases[] = {
        {"no locale lines", "umask 022\n", "umask 022\nexport LC_ALL=en_US.UTF-8\nexport LANG=en_US.UTF-8\n"},
        {"other values replaced", "export LANG=C\nexport LC_ALL=C\nPATH=/bin\n",
         "export LANG=en_US.UTF-8\nexport LC_ALL=en_US.UTF-8\nPATH=/bin\n"},
        {"commented lines do not count", "#export LC_ALL=C\n",
         "#export LC_ALL=C\nexport LC_ALL=en_US.UTF-8\nexport LANG=en_US.UTF-8\n"},
        {"no final newline", "umask 022", "umask 022\nexport LC_ALL=en_US.UTF-8\nexport LANG=en_US.UTF-8\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("/etc/profile", c.before);
        EXPECT_EQ(UpdateProfileLocale(), 0);
        EXPECT_EQ(read_file("/etc/profile"), c.after);
    }
}

// Both steps return 0 for a missing file and -1 when the unlink is refused, so a repeated
// migration passes while a real obstacle is still reported.
TEST(WebSteps, UnlinkStepsRemoveTheirFile) {
    struct Case {
        int (*step)(void);
        const char *path;
    } cases[] = {{UpdateUnlinkManUtil, "/usr/velm/etc/manutil.conf"}, {UpdateUnlinkOldPHPConf, "/usr/velm/etc/php.ini"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        write_file(c.path, "x=1\n");
        EXPECT_EQ(c.step(), 0);
        EXPECT_FALSE(exists(c.path));
        EXPECT_EQ(c.step(), 0);  // already gone: no failure
        write_file(std::string(c.path) + "/inside", "");  // a directory cannot be unlinked
        EXPECT_EQ(c.step(), -1);
        remove_path(c.path);
    }
    EXPECT_TRUE(syslog_contains("Failed to update [/usr/velm/etc/manutil.conf], errno="));
    EXPECT_TRUE(syslog_contains("Failed to remove /usr/velm/etc/php.ini, errno=("));
    EXPECT_TRUE(syslog_contains("UpdateUnlinkManUtil, err: -1"));
}

TEST(WebSteps, ServerCaCertMovesIntoTheStore) {
    EXPECT_EQ(UpdateServerCaCert(), 0);
    EXPECT_FALSE(exists("/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt"));
    write_file("/usr/velm/apache/conf/server-ca.crt", "CERT\n");
    EXPECT_EQ(UpdateServerCaCert(), 0);
    EXPECT_EQ(read_file("/usr/velm/etc/ssl/ssl.intercrt/server-ca.crt"), "CERT\n");
    EXPECT_FALSE(exists("/usr/velm/apache/conf/server-ca.crt"));
}

TEST(WebSteps, AltPortSitesInheritRewriteRules) {
    // The fake records its arguments and then runs them as a command, so find and sed do their
    // real work while the test can count and inspect the calls.
    const auto busybox = install_fake("/bin/busybox", "exec \"$@\"");
    EXPECT_EQ(UpdateApacheAltPortConf(), 0);
    EXPECT_TRUE(busybox.calls().empty());

    write_file("/usr/velm/etc/sites-enabled/a.alt_port.conf", "<VirtualHost>\nRewriteEngine on\n</VirtualHost>\n");
    // The same rewrite line in a file without alt_port in its name shows that the name, not the
    // content, selects what is edited.
    write_file("/usr/velm/etc/sites-enabled/main.conf", "RewriteEngine on\n");
    EXPECT_EQ(UpdateApacheAltPortConf(), 0);
    EXPECT_EQ(read_file("/usr/velm/etc/sites-enabled/a.alt_port.conf"),
              "<VirtualHost>\nRewriteEngine on\nRewriteOptions Inherit\n</VirtualHost>\n");
    EXPECT_EQ(read_file("/usr/velm/etc/sites-enabled/main.conf"), "RewriteEngine on\n");
    // Only the folder that exists is searched: find fails on a missing one.
    ASSERT_EQ(busybox.calls().size(), 1u);
    // Index 0 is the program and 1 the applet, so 2 is the first search folder. An option directly
    // behind it proves that no second folder was passed.
    EXPECT_EQ(busybox.calls()[0][2], "/usr/velm/etc/sites-enabled");
    EXPECT_EQ(busybox.calls()[0][3], "-type");
}

TEST(WebSteps, AltPortSiteEditThatFailsFailsTheStep) {
    // find runs a sed that cannot write: find itself still exits 0.
    install_fake("/tmp/broken/sed", "exit 1");
    // The broken folder goes to the front of PATH, so the sed that find starts is the fake one
    // that exits 1. The step has to notice the failed edit by other means than find's exit status.
    install_fake("/bin/busybox", "PATH=/tmp/broken:$PATH exec \"$@\"");
    const std::string site = "RewriteEngine on\n";
    write_file("/usr/velm/etc/sites-available/b.alt_port8080.conf", site);
    EXPECT_EQ(UpdateApacheAltPortConf(), -1);
    EXPECT_TRUE(syslog_contains("Fail to UpdateApacheAltPortConf"));
    EXPECT_EQ(read_file("/usr/velm/etc/sites-available/b.alt_port8080.conf"), site);

    // The next run finishes the edit.
    install_fake("/bin/busybox", "exec \"$@\"");
    // The new wrapper leaves PATH alone, so the real sed runs. The failed run left the file
    // untouched, and the option must appear once.
    EXPECT_EQ(UpdateApacheAltPortConf(), 0);
    EXPECT_EQ(read_file("/usr/velm/etc/sites-available/b.alt_port8080.conf"), site + "RewriteOptions Inherit\n");
}

TEST(WebSteps, UserVhostPhpSettingsAreCommentedOut) {
    // The comment sign goes in front of the indentation, and a line that already starts with one
    // gets no second. DocumentRoot is no PHP setting and stays.
    const std::string site = "<VirtualHost>\n  php_flag engine off\nphp_admin_value x 1\n#php_value y 2\nDocumentRoot /\n";
    write_file("/etc/httpd/sites-enabled-user/u.conf", site);
    write_file("/etc/httpd/sites-enabled-user/notes.txt", "php_flag engine off\n");
    EXPECT_EQ(UpdateUserVhostPhpFlags(), 0);
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled-user/u.conf"),
              "<VirtualHost>\n#  php_flag engine off\n#php_admin_value x 1\n#php_value y 2\nDocumentRoot /\n");
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled-user/notes.txt"), "php_flag engine off\n");

    remove_path("/etc/httpd/sites-enabled-user");
    EXPECT_EQ(UpdateUserVhostPhpFlags(), -1);
    EXPECT_TRUE(syslog_contains("List directory /etc/httpd/sites-enabled-user failed."));
}

TEST(WebSteps, UserVhostsMoveUnderHttpd) {
    EXPECT_EQ(UpdateUserVhostConf(), 0);  // nothing to move

    // Content changes along with the place: the prefix /usr/velm/apache/ is cut, so
    // /usr/velm/apache/conf/x.conf becomes conf/x.conf. The file also goes from sites-available to
    // a folder called sites-enabled.
    write_file("/usr/velm/etc/sites-available/VELM.KWX.1.alt_port1.conf", "Include /usr/velm/apache/conf/x.conf\n");
    write_file("/usr/velm/etc/sites-enabled-user/u.conf", "u\n");
    write_file("/usr/velm/etc/httpd-vhost.conf-user", "v\n");
    write_file("/usr/velm/etc/httpd-ssl-vhost.conf-user", "s\n");
    EXPECT_EQ(UpdateUserVhostConf(), 0);
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled/VELM.KWX.1.alt_port1.conf"), "Include conf/x.conf\n");
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled-user/u.conf"), "u\n");
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled-user/httpd-vhost.conf-user"), "v\n");
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled-user/httpd-ssl-vhost.conf-user"), "s\n");
}

// No source at all counts as nothing to do, but once sites-available is there the next source,
// sites-enabled-user, is required. The move already made is not undone: a.conf stays at its new
// place although the step returns -1.
TEST(WebSteps, UserVhostMoveStopsAtTheFirstMissingSource) {
    write_file("/usr/velm/etc/sites-available/a.conf", "a\n");
    EXPECT_EQ(UpdateUserVhostConf(), -1);
    EXPECT_EQ(read_file("/etc/httpd/sites-enabled/a.conf"), "a\n");
    EXPECT_TRUE(syslog_contains("failed to move /usr/velm/etc/sites-enabled-user ["));
}

TEST(WebSteps, PhpConfMovesToTheNewPhp) {
    // register_globals and safe_mode_exec_dir are dropped, and the value of apc.enabled is copied
    // to both opcache keys.
    write_file("/usr/velm/etc/php/user-setting.ini",
               "register_globals = Off\nmemory_limit = 128M\nsafe_mode_exec_dir = /x\napc.enabled = 1\n");
    // Of the seven extensions only gd survives; apcu and bz2 are then appended, in that order,
    // whether or not apc was listed.
    write_file("/usr/velm/etc/php/extension.ini",
               "extension = apc.so\nextension = gd.so\nextension = mysql.so\nextension = intl.so\n"
               "extension = eaccelerator.so\nextension = mbstring.so\nextension = pdo_mysql.so\n");
    ASSERT_EQ(UpdatePhpConf(), 0);
    EXPECT_FALSE(exists("/usr/velm/etc/php/user-setting.ini"));
    EXPECT_EQ(read_file("/etc/php/conf.d/user-settings.ini"),
              "memory_limit = 128M\napc.enabled = 1\nopcache.enable = 1\nopcache.enable_cli = 1\n");
    EXPECT_EQ(read_file("/etc/php/conf.d/extensions.ini"),
              "extension = gd.so\nextension = apcu.so\nextension = bz2.so\n");

    // Done before: the old settings are gone and the extension list is still there.
    EXPECT_EQ(UpdatePhpConf(), 0);
    EXPECT_EQ(read_file("/etc/php/conf.d/extensions.ini"),
              "extension = gd.so\nextension = apcu.so\nextension = bz2.so\n");
}

// apc.enabled is read after both files were carried over and before the extension list is edited,
// so the failure leaves plain copies in conf.d, without apcu and bz2.
TEST(WebSteps, PhpConfWithoutApcSettingFailsAfterMoving) {
    write_file("/usr/velm/etc/php/user-setting.ini", "memory_limit = 128M\n");
    write_file("/usr/velm/etc/php/extension.ini", "extension = gd.so\n");
    EXPECT_EQ(UpdatePhpConf(), -1);
    EXPECT_EQ(read_file("/etc/php/conf.d/user-settings.ini"), "memory_limit = 128M\n");
    EXPECT_EQ(read_file("/etc/php/conf.d/extensions.ini"), "extension = gd.so\n");
    EXPECT_TRUE(syslog_contains("failed to get apc.enabled ["));

    // The failed run is not taken as done: once the setting is there, the
    // next run converts both files in full.
    write_file("/usr/velm/etc/php/user-setting.ini", "memory_limit = 128M\napc.enabled = 0\n");
    EXPECT_EQ(UpdatePhpConf(), 0);
    EXPECT_FALSE(exists("/usr/velm/etc/php/user-setting.ini"));
    EXPECT_EQ(read_file("/etc/php/conf.d/user-settings.ini"),
              "memory_limit = 128M\napc.enabled = 0\nopcache.enable = 0\nopcache.enable_cli = 0\n");
    EXPECT_EQ(read_file("/etc/php/conf.d/extensions.ini"),
              "extension = gd.so\nextension = apcu.so\nextension = bz2.so\n");
}

TEST(WebSteps, PhpConfFailingPartWayRunsWholeAgain) {
    write_file("/usr/velm/etc/php/user-setting.ini", "register_globals = Off\napc.enabled = 1\n", 0640);
    write_file("/usr/velm/etc/php/extension.ini", "extension = apc.so\n");
    // Room for the two new files and no more: the first edit fails, after
    // the settings and the extension list reached their new place.
    make_dir("/etc/php/conf.d");
    // With 4 KiB pages, 8k is two pages, one for each small file, so an edit that needs more finds
    // no space. ASSERT stops the test if the mount fails, because on the ordinary folder the step
    // would succeed.
    ASSERT_EQ(mount("tmpfs", "/etc/php/conf.d", "tmpfs", 0, "size=8k"), 0);
    EXPECT_EQ(UpdatePhpConf(), -1);
    // The old settings file must outlive the failure, since its absence is what marks the
    // conversion as done.
    EXPECT_EQ(read_file("/usr/velm/etc/php/user-setting.ini"), "register_globals = Off\napc.enabled = 1\n");
    // Unmounting throws away both unfinished files, and the next run starts on the empty folder
    // underneath.
    ASSERT_EQ(umount("/etc/php/conf.d"), 0);

    EXPECT_EQ(UpdatePhpConf(), 0);
    EXPECT_FALSE(exists("/usr/velm/etc/php/user-setting.ini"));
    EXPECT_EQ(read_file("/etc/php/conf.d/user-settings.ini"),
              "apc.enabled = 1\nopcache.enable = 1\nopcache.enable_cli = 1\n");
    EXPECT_EQ(read_file("/etc/php/conf.d/extensions.ini"), "extension = apcu.so\nextension = bz2.so\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/php/conf.d/user-settings.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the settings keep their mode, as a move keeps it";
}
