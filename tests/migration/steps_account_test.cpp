// The account migration steps against real account files; the user tool is
// a fake, the shell tools are the sandbox's own.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "migration/updater_lib/step_helpers.h"
#include "sandbox.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

// True when text is prefix followed by exactly n ASCII letters, then suffix.
bool letters_between(const std::string &text, const std::string &prefix, size_t n, const std::string &suffix = "") {
    // The size test comes first and settles the whole shape: with the length fixed, prefix and
    // suffix cannot overlap and the loop below stays inside the string. For prefix "mysql", n 8
    // and no suffix, only a text of 13 characters goes on.
    if (text.size() != prefix.size() + n + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix)) {
        return false;
    }
    for (size_t i = prefix.size(); i < prefix.size() + n; ++i) {
        // isalpha is defined for unsigned char values and EOF, so a plain char with its top bit
        // set has to be cast before the call.
        if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// The mask keeps the permission, set-id and sticky bits and drops the file type. EXPECT is used
// because ASSERT cannot return from a function with a result; after a failed stat the zeroed
// struct yields 0.
mode_t mode_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Names in /tmp of the account script: its fresh files, or its old fixed
// name.
std::vector<std::string> scripts_left() {
    std::vector<std::string> names;
    // A /tmp that cannot be opened gives an empty list, the same as a /tmp without scripts. Names
    // come in directory order, unsorted, so a caller expecting several would have to sort them.
    if (DIR *dir = opendir("/tmp")) {
        while (const dirent *e = readdir(dir)) {
            if (std::string(e->d_name).starts_with(".@DDUSERGROUP")) names.push_back(e->d_name);
        }
        closedir(dir);
    }
    return names;
}

// The shadow file is private from the start, because the tests check that a step hands its mode on
// to the new file. The other two take the default mode of write_file, which the full-disk test
// below expects to be 0644.
void write_accounts(const std::string &passwd, const std::string &shadow, const std::string &group) {
    write_file("/etc/passwd", passwd);
    write_file("/etc/shadow", shadow, 0600);
    write_file("/etc/group", group);
}

}  // namespace

// Two conflicts at once: "MySQL" differs from the wanted name in case only, and "olddb" holds the
// wanted ids 66:66. The first is handed to the user tool for renaming, the second loses its passwd
// and group lines.
TEST(AccountSteps, MysqlUserTakesItsIdsAndRenamesAHolderOfItsName) {
    write_accounts("root:x:0:0::/root:/bin/sh\nMySQL:x:1030:100::/var/services/homes/MySQL:/bin/sh\n"
                   "olddb:x:66:66::/:/bin/false\n",
                   "root:*:10933:0:99999:7:::\n", "root:x:0:\nusers:x:100:\nolddb:x:66:\n");
    const auto tool = install_fake("/usr/velm/sbin/velmuser");

    ASSERT_EQ(UpdateMysqlUser(), 0);
    // The new account goes on top. "MySQL" keeps its line here because renaming it is the tool's
    // work, and the fake does not edit the file.
    EXPECT_EQ(read_file("/etc/passwd"), "mysql:x:66:66::/var/services/mysql:/bin/false\n"
                                        "root:x:0:0::/root:/bin/sh\n"
                                        "MySQL:x:1030:100::/var/services/homes/MySQL:/bin/sh\n");
    // The added shadow entry has "*" as its password field, which no password can match.
    EXPECT_EQ(read_file("/etc/shadow"), "mysql:*:10933:0:99999:7:::\nroot:*:10933:0:99999:7:::\n");
    EXPECT_EQ(read_file("/etc/group"), "mysql:x:66:\nroot:x:0:\nusers:x:100:\n");
    EXPECT_EQ(mode_of("/etc/shadow"), 0600u);
    // Each recorded call starts with the program itself, so a rename has four entries: tool,
    // "--rename", old name, new name.
    const auto calls = tool.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto &call = calls[0];
    ASSERT_EQ(call.size(), 4u);
    EXPECT_EQ(call[1], "--rename");
    EXPECT_EQ(call[2], "MySQL");
    // The new name has a varying part, so its shape is checked instead of its text: "mysql" and
    // eight letters.
    EXPECT_TRUE(letters_between(call[3], "mysql", 8)) << call[3];
    EXPECT_TRUE(scripts_left().empty());

    // Everything in place: the second run changes nothing.
    const std::string passwd = read_file("/etc/passwd"), group = read_file("/etc/group");
    // Any backup from the first run goes away first, so one found at the end could only come from
    // an edit by the second run.
    remove_path("/etc/passwd.bak");
    ASSERT_EQ(UpdateMysqlUser(), 0);
    EXPECT_EQ(read_file("/etc/passwd"), passwd);
    EXPECT_EQ(read_file("/etc/group"), group);
    EXPECT_FALSE(exists("/etc/passwd.bak"));
}

// Here the holder has uid 500, against 1030 in the test above, and the step renames it by editing
// the files without calling the tool. The group is spelled "POSTGRES", so names are matched
// whatever their case in the group file too.
TEST(AccountSteps, SystemNameHoldersAreRenamedInTheFiles) {
    write_accounts("Postgres:x:500:500::/:/bin/sh\n", "Postgres:$1$x$y:1:0:99999:7:::\n", "POSTGRES:x:500:\n");
    const auto tool = install_fake("/usr/velm/sbin/velmuser");
    ASSERT_EQ(UpdatePostgresUser(), 0);
    EXPECT_TRUE(tool.calls().empty());
    // The prefix is the whole new line plus the start of the renamed one, and the length test in
    // letters_between rules out any further content: new line, "postgres", eight letters, then the
    // old fields unchanged.
    EXPECT_TRUE(letters_between(read_file("/etc/passwd"), "postgres:x:55:55::/var/services/pgsql:/bin/sh\npostgres", 8,
                                ":x:500:500::/:/bin/sh\n"))
        << read_file("/etc/passwd");
    // The renamed entry keeps its password hash and ageing fields; only the name in front changes.
    EXPECT_TRUE(letters_between(read_file("/etc/shadow"), "postgres:*:10933:0:99999:7:::\npostgres", 8,
                                ":$1$x$y:1:0:99999:7:::\n"))
        << read_file("/etc/shadow");
    EXPECT_TRUE(letters_between(read_file("/etc/group"), "postgres:x:55:\npostgres", 8, ":x:500:\n"))
        << read_file("/etc/group");
    // The backup holds the file from before both changes, the added line and the rename.
    EXPECT_EQ(read_file("/etc/passwd.bak"), "Postgres:x:500:500::/:/bin/sh\n");
}

// The script puts the name between single quotes, as the name='mysql' check shows. A quote in the
// value would end that string early and a newline would split the line, so both are refused with
// -1 and no script stays behind.
TEST(AccountSteps, ScriptRefusesUnsafeValuesAndNeverFollowsALink) {
    char path[64] = "x";
    EXPECT_EQ(WriteAddUserScript("a'b", 1, 1, "/", "/bin/sh", path, sizeof path), -1);
    EXPECT_EQ(WriteAddUserScript("a\nb", 1, 1, "/", "/bin/sh", path, sizeof path), -1);
    EXPECT_TRUE(scripts_left().empty());
    write_file("/etc/victim", "keep\n");
    // The link sits at the fixed name without a suffix. A write through that name would land in
    // /etc/victim, so its unchanged content shows that the script went elsewhere.
    ASSERT_EQ(symlink("/etc/victim", "/tmp/.@DDUSERGROUP.sh"), 0);
    ASSERT_EQ(WriteAddUserScript("mysql", 66, 66, "/var/services/mysql", "/bin/false", path, sizeof path), 0);
    EXPECT_EQ(read_file("/etc/victim"), "keep\n");
    // The dot at the end of the prefix matters: it tells a fresh name with a suffix from the
    // link's own name.
    EXPECT_TRUE(std::string(path).starts_with("/tmp/.@DDUSERGROUP.sh.")) << path;
    EXPECT_NE(read_file(path).find("name='mysql'"), std::string::npos);
    struct stat st {};
    // lstat looks at the path itself, so S_ISREG also rules out a link. Root owns the script and
    // neither group nor others have any right on it.
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0);
}

// Any local user may make a folder at the script's old fixed name: the
// system accounts are still created.
TEST(AccountSteps, AFolderAtTheScriptsOldNameDoesNotStopTheAccounts) {
    write_accounts("root:x:0:0::/root:/bin/sh\n", "root:*:10933:0:99999:7:::\n", "root:x:0:\n");
    const pid_t pid = fork();
    // The child gives up root before mkdir, so the folder belongs to uid 1000, while the parent
    // stays root for the step. _exit leaves without running the exit handlers and buffers
    // inherited from the test program.
    if (pid == 0) _exit(setuid(1000) == 0 && mkdir("/tmp/.@DDUSERGROUP.sh", 0777) == 0 ? 0 : 1);
    // Starting at -1 keeps a failed fork or waitpid from passing as success; 0 means that the
    // child exited normally with code 0.
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(UpdatePostgresUser(), 0);
    EXPECT_TRUE(read_file("/etc/passwd").starts_with("postgres:x:55:55::/var/services/pgsql:/bin/sh\n"));
    EXPECT_EQ(scripts_left(), std::vector<std::string>{".@DDUSERGROUP.sh"});  // the folder stays its owner's
}

// /etc filling up at any point of the account script: each account file is
// its old content or its whole new one, never cut, no copy is left, and the
// step reports the failure unless all three changes landed.
TEST(AccountSteps, AFullEtcNeverCutsAnAccountFile) {
    // Files of a few pages each, so that space runs out at every step: the
    // ".bak" copies, each file's new copy and its rename.
    std::string passwd = "root:x:0:0::/root:/bin/sh\n", shadow = "root:*:10933:0:99999:7:::\n", group = "root:x:0:\n";
    // Each passwd line made here is 58 bytes, so with root's 26 the file reaches 11626 bytes
    // before padding, close to three pages.
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(2000 + i);
        passwd += "user" + n + ":x:" + n + ":100::/var/services/homes/user" + n + ":/bin/sh\n";
        shadow += "user" + n + ":*:10933:0:99999:7:::\n";
        group += "group" + n + ":x:" + n + ":user" + n + "\n";
    }
    // Each file a few bytes short of whole blocks, so that its added line
    // needs one more block: a file rewritten in place (truncated, then
    // written) would be cut where that block is not to be had.
    const auto pad_to_blocks = [](std::string &file, const std::string &head, const std::string &tail) {
        // The bare size counts the padding line without its filler, newline included. For passwd
        // it is 11626 + 15 + 10 + 1 = 11652, or 3460 past a page boundary, so 628 filler
        // characters bring the file to 12280, 8 bytes short of three pages. The remainder must not
        // exceed 4088, as the subtraction is unsigned.
        const size_t bare = file.size() + head.size() + tail.size() + 1;
        file += head + std::string(4096 - 8 - bare % 4096, 'p') + tail + "\n";
        ASSERT_EQ(file.size() % 4096, 4096u - 8);
    };
    pad_to_blocks(passwd, "pad:x:2999:100:", ":/:/bin/sh");
    pad_to_blocks(shadow, "pad", ":*:10933:0:99999:7:::");
    pad_to_blocks(group, "pad", ":x:2999:");
    // Even the shortest added line, the 12 bytes for the group file, is longer than the 8 bytes
    // left in the last block.
    const std::string entry = "mysql:x:66:66::/var/services/mysql:/bin/false\n";
    const std::string new_passwd = entry + passwd, new_shadow = "mysql:*:10933:0:99999:7:::\n" + shadow,
                      new_group = "mysql:x:66:\n" + group;
    // The shell tools find their libraries through the loader's cache, and
    // awk through its alternatives link.
    const std::string loader_cache = read_file("/etc/ld.so.cache");
    // readlink adds no NUL. The zeroed buffer and the size one short of it leave a terminated
    // string.
    char awk[256] = "";
    ASSERT_GT(readlink("/etc/alternatives/awk", awk, sizeof awk - 1), 0);
    mount_small_fs("/etc", 256 * 1024);
    write_file("/etc/ld.so.cache", loader_cache);
    make_dir("/etc/alternatives");
    ASSERT_EQ(symlink(awk, "/etc/alternatives/awk"), 0);
    bool some_failed = false, some_landed = false;
    // Each round gives the step one more free page, from none up to 24, so the point where space
    // runs out moves through the script.
    for (size_t pages = 0; pages <= 24; ++pages) {
        SCOPED_TRACE("pages left free: " + std::to_string(pages));
        // Backups of the last round would take up space and could be mistaken for this round's, so
        // they go before the files are reset.
        for (const char *name : {"/etc/passwd.bak", "/etc/shadow.bak", "/etc/group.bak"}) remove_path(name);
        write_accounts(passwd, shadow, group);
        // A replacement file made by root would normally get group 0, so group 42 shows whether
        // the step carries the owner over.
        ASSERT_EQ(chown("/etc/shadow", 0, 42), 0);  // the group that may read it
        // The filler comes last: anything written after it would eat into the pages meant for the
        // step.
        const std::string filler = fill_leaving("/etc", pages * 4096);
        const int result = UpdateMysqlUser();
        const std::string p = read_file("/etc/passwd"), s = read_file("/etc/shadow"), g = read_file("/etc/group");
        // The added line is at the front, so the first 120 characters tell old from new without
        // printing the whole file.
        EXPECT_TRUE(p == passwd || p == new_passwd) << p.substr(0, 120);
        EXPECT_TRUE(s == shadow || s == new_shadow) << s.substr(0, 120);
        EXPECT_TRUE(g == group || g == new_group) << g.substr(0, 120);
        // Every file keeps its owner and mode (the script runs under umask 077).
        const struct {
            const char *file;
            mode_t mode;
            gid_t group;
        } kept[] = {{"/etc/passwd", 0644, 0}, {"/etc/shadow", 0600, 42}, {"/etc/group", 0644, 0}};
        for (const auto &k : kept) {
            struct stat st {};
            ASSERT_EQ(stat(k.file, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, k.mode) << k.file;
            EXPECT_EQ(st.st_uid, 0u) << k.file;
            EXPECT_EQ(st.st_gid, k.group) << k.file;
        }
        // The three files may end up in different states, for example passwd new and group old.
        // Such a mix is allowed on a full disk, but it has to be reported as -1.
        const bool all_new = p == new_passwd && s == new_shadow && g == new_group;
        EXPECT_EQ(result, all_new ? 0 : -1);
        (all_new ? some_landed : some_failed) = true;
        for (const std::string &left : dir_entries("/etc")) EXPECT_FALSE(left.ends_with(".mod")) << left;
        // A ".bak" copy that is there is whole.
        const std::pair<const char *, const std::string *> baks[] = {
            {"/etc/passwd.bak", &passwd}, {"/etc/shadow.bak", &shadow}, {"/etc/group.bak", &group}};
        for (const auto &[bak, text] : baks) {
            // A missing backup is accepted, since there may have been no room for it. A partial
            // one is not, because restoring from it would lose accounts.
            if (exists(bak)) {
                EXPECT_EQ(read_file(bak), *text) << bak;
            }
        }
        EXPECT_TRUE(scripts_left().empty());
        // Without this the next round could not write its account files.
        remove_path(filler);
    }
    // If every round failed, or every round succeeded, the checks above would have covered one
    // outcome only.
    EXPECT_TRUE(some_failed && some_landed) << "the table must reach both ends";
}

// Gid 1023 is the old nobody group and also the id that http takes. Alice has to move to gid 99,
// or she would end up in the http group; bob holds 1023 as his uid, so his line is dropped. The
// empty shadow and group files are accepted as a start.
TEST(AccountSteps, HttpNobodyMovesTheOldNobodyGroupAndAddsBothAccounts) {
    write_accounts("alice:x:1025:1023::/home/alice:/bin/sh\nbob:x:1023:100::/home/bob:/bin/sh\n", "", "");
    // The http description is replaced where it stands, and the line for users is left alone.
    write_file("/etc/group_desc", "users:Everyone\nhttp:old text\n");
    ASSERT_EQ(UpdateHttpNobodyUser(), 0);
    EXPECT_EQ(read_file("/etc/passwd"), "nobody:x:99:99::/:/bin/false\n"
                                        "http:x:1023:1023::/var/services/web:/bin/false\n"
                                        "alice:x:1025:99::/home/alice:/bin/sh\n");
    EXPECT_EQ(read_file("/etc/group"), "nobody:x:99:\nhttp:x:1023:\n");
    EXPECT_EQ(read_file("/etc/group_desc"), "users:Everyone\nhttp:System default group for Web services\n");
}

TEST(AccountSteps, HttpNobodyFailsWhenTheGroupEditFails) {
    write_accounts("", "", "");
    // The fake stands in for every sed call of the step, so the log text is what shows that the
    // group edit was the one reported.
    install_fake("/bin/sed", "exit 1");
    EXPECT_EQ(UpdateHttpNobodyUser(), -1);
    EXPECT_TRUE(syslog_contains("failed to migrate old nobody group"));
}

TEST(AccountSteps, SmbPasswdDropsSystemUsersOnly) {
    // The second field decides, by its value and not its length: 1, 1023, 00002 and 0000 are below
    // 1024 and go, while 000001024 stays. Leading blanks do not protect the guest line. Comments,
    // empty lines, ids that are no number or too large, and an id without a colon after it are
    // kept as they are.
    write_file("/usr/velm/etc/private/smbpasswd",
               "admin:1024:XX:YY:[U ]:LCT-1:\n"
               "daemon:1:XX:YY:[U ]:LCT-1:\n"
               "  \tguest:1023:XX:\n"
               "  # comment:1:\n"
               "\n"
               "odd:abc:XX:\n"
               "big:99999999999999999999:XX:\n"
               "nocolon:12\n"
               "padded:00002:XX:\n"
               "zero:0000:XX:\n"
               "paddedbig:000001024:XX:\n",
               0600);
    ASSERT_EQ(UpdateSmbPasswdSysUsers(), 0);
    EXPECT_EQ(read_file("/usr/velm/etc/private/smbpasswd"),
              "admin:1024:XX:YY:[U ]:LCT-1:\n"
              "  # comment:1:\n"
              "\n"
              "odd:abc:XX:\n"
              "big:99999999999999999999:XX:\n"
              "nocolon:12\n"
              "paddedbig:000001024:XX:\n");
    EXPECT_EQ(mode_of("/usr/velm/etc/private/smbpasswd"), 0600u);

    remove_path("/usr/velm/etc/private/smbpasswd");
    // A missing password file is an error for this step, not an empty job.
    EXPECT_EQ(UpdateSmbPasswdSysUsers(), -1);
}

TEST(AccountSteps, SmbPasswdWriteFailureLogsNoHash) {
    // A full file system: the new password file cannot be written.
    make_dir("/usr/velm/etc/private");
    // 8k is two pages of 4096 bytes. The old file below takes both, so nothing is left for a new
    // one beside it.
    ASSERT_EQ(mount("tmpfs", "/usr/velm/etc/private", "tmpfs", 0, "size=8k"), 0);
    std::string passwd;
    // Lines are about 89 bytes, so the loop ends just past 6000 bytes, well within the 8192. Ids
    // start at 1024, so no line is dropped and the new file would be as long as the old.
    for (int i = 0; passwd.size() < 6000; ++i)
        passwd += "user" + std::to_string(i) + ":" + std::to_string(1024 + i) +
                  ":0123456789ABCDEF0123456789ABCDEF:FEDCBA9876543210FEDCBA9876543210:[U ]:LCT-1:\n";
    write_file("/usr/velm/etc/private/smbpasswd", passwd, 0600);
    EXPECT_EQ(UpdateSmbPasswdSysUsers(), -1);
    EXPECT_EQ(read_file("/usr/velm/etc/private/smbpasswd"), passwd);
    bool logged = false;
    for (const SyslogLine &line : syslog_lines()) {
        // Every log line is searched, not just the write error, because a hash must not reach the
        // log by another message either.
        EXPECT_EQ(line.text.find("0123456789ABCDEF"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("FEDCBA9876543210"), std::string::npos) << line.text;
        if (line.text.find("fputs failed") != std::string::npos) {
            logged = true;
            EXPECT_NE(line.text.find(") user"), std::string::npos) << "the user is named: " << line.text;
        }
    }
    EXPECT_TRUE(logged);
    ASSERT_EQ(umount("/usr/velm/etc/private"), 0);
}

TEST(AccountSteps, ReservedAccountIsRenamedOnlyWhenItExists) {
    // A failing "--get" means that there is no such account. The step then returns 0 after this
    // single call, without trying a rename.
    auto tool = install_fake("/usr/velm/sbin/velmuser", "exit 1");
    EXPECT_EQ(UpdateRenameReservedAccount(), 0);
    ASSERT_EQ(tool.calls().size(), 1u);
    EXPECT_EQ(tool.calls()[0], (std::vector<std::string>{tool.path, "--get", "KorvalenYWK"}));

    // Found, but the rename fails: only logged.
    tool = install_fake("/usr/velm/sbin/velmuser", "[ \"$1\" = --get ]");
    EXPECT_EQ(UpdateRenameReservedAccount(), 0);
    const auto calls = tool.calls();
    ASSERT_EQ(calls.size(), 2u);
    const auto &rename = calls[1];
    ASSERT_EQ(rename.size(), 4u);
    EXPECT_EQ(rename[1], "--rename");
    // "KorvalenYWK." is 12 characters long, so the digits begin at index 12, and the size test
    // demands at least one of them.
    EXPECT_TRUE(rename[3].starts_with("KorvalenYWK.") && rename[3].size() > 12 &&
                rename[3].find_first_not_of("0123456789", 12) == std::string::npos)
        << rename[3];
    EXPECT_TRUE(syslog_contains("failed to rename KorvalenYWK account."));
}

TEST(AccountSteps, RootPasswordIsLockedAndTheBackupDropped) {
    // Two entries with hashes, so that the edit is seen to touch root's password field and nothing
    // else, neither root's other fields nor admin's line.
    write_file("/etc/shadow", "root:$6$salt$hash:19000:0:99999:7:::\nadmin:$6$a$b:1:0:99999:7:::\n", 0600);
    EXPECT_EQ(UpdateLockRootPassword(), 0);
    EXPECT_EQ(read_file("/etc/shadow"), "root:*:19000:0:99999:7:::\nadmin:$6$a$b:1:0:99999:7:::\n");
    // grep -c prints 0 when no name starts with "shadow."; its exit status is then 1, which is why
    // only the output is compared.
    EXPECT_EQ(run({"/bin/sh", "-c", "ls /etc | grep -c '^shadow\\.'"}).out, "0\n");
}

TEST(AccountSteps, RootPasswordEditFailureKeepsShadowAndBackup) {
    const std::string shadow = "root:$6$salt$hash:19000:0:99999:7:::\n";
    write_file("/etc/shadow", shadow, 0600);
    // This sed ruins the file before it fails, so the old content can only return from a backup
    // taken before the edit.
    install_fake("/bin/sed", "echo broken > /etc/shadow; exit 4");
    EXPECT_EQ(UpdateLockRootPassword(), 0);
    EXPECT_EQ(read_file("/etc/shadow"), shadow);
    EXPECT_TRUE(syslog_contains("Failed to replace root's password"));
    // The pattern would join several backups into one output, so equality also shows that there is
    // exactly one.
    EXPECT_EQ(run({"/bin/sh", "-c", "cat /etc/shadow.*"}).out, shadow);
}
