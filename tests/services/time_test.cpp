/*
 * Tests choosing, reading and storing the time zone, and editing single lines of the NTP
 * configuration, against zone files built in memory. VELMZoneSet is followed through everything it
 * changes: /etc/localtime, the settings file, /etc/TZ, the clock file and the kernel. The refusal
 * tests stop it at successive steps and check what had been changed by then, so they depend on the
 * order of those steps. Zone files, the tzlist and the starting settings come from install_zones,
 * which must run before a zone is set. Unlike the other functions here, VELMZoneSet returns 1 on
 * success.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/lock.h"
#include "velm/services/time.h"

namespace {

using velm::test::exists;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

// True when one captured syslog line contains both texts.
bool logged(const std::string &a, const std::string &b) {
    // Both texts must be in the same line, so a function name in one message and an error in
    // another do not pass as a match.
    for (const auto &line : velm::test::syslog_lines())
        if (line.text.find(a) != std::string::npos && line.text.find(b) != std::string::npos) return true;
    return false;
}

// The closing slash is needed because zone names are appended directly.
const std::string kZoneDir = "/usr/share/zoneinfo/Timezone/";
// The sandbox records the time zone handed to the kernel here; a missing file means the kernel was
// never asked.
const std::string kKernelTimezone = "/.sandbox/platform/kernel_timezone";

void put_be32(std::string &out, int32_t value) {
    // The shifts work on the unsigned value, so negative offsets come out as two's complement:
    // -18000 is 0xFFFFB9B0 and is written as ff ff b9 b0, highest byte first.
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// A version-1 zone file: standard time only, or standard and daylight time
// with one transition into each.
std::string zone_file(int std_offset, const std::string &std_name, int dst_offset = 0,
                      const std::string &dst_name = "") {
    const bool dst = !dst_name.empty();
    // The abbreviations are stored one after another, each with its zero byte: "CET" and "CEST"
    // take 4 + 5 = 9 bytes, and that total goes into the header as the last count.
    const std::string names = std_name + '\0' + (dst ? dst_name + '\0' : "");
    std::string out = "TZif";
    // A zero version byte marks version 1, and 15 reserved bytes follow it.
    out.append(16, '\0');
    // The header order is UT indicators, standard indicators, leap seconds, transitions, time
    // types and abbreviation bytes. Amsterdam gives 0, 0, 0, 2, 2, 9 and Taipei gives 0, 0, 0, 0,
    // 1, 4. The data below must match these counts, or the C library rejects the file.
    for (int count : {0, 0, 0, dst ? 2 : 0, dst ? 2 : 1, static_cast<int>(names.size())}) put_be32(out, count);
    if (dst) {
        // Transition times must ascend. Both lie in the past, so the second one, back to standard
        // time, decides the current offset, and results do not depend on the season in which the
        // tests run.
        put_be32(out, 1000000000);
        put_be32(out, 1010000000);
        // One type index for each transition: first daylight time (1), then standard time (0). The
        // length is given because a plain literal would end at its zero byte.
        out += std::string("\1\0", 2);
    }
    // A time type is six bytes: a four-byte offset in seconds east of UTC, the daylight flag and
    // the position of its abbreviation. Both bytes that follow are zero for standard time.
    put_be32(out, std_offset);
    out += std::string("\0\0", 2);
    if (dst) {
        put_be32(out, dst_offset);
        out.push_back('\1');
        // The daylight abbreviation starts just after the standard one and its zero byte, so at
        // position 4 after "CET".
        out.push_back(static_cast<char>(std_name.size() + 1));
    }
    return out + names;
}

// The zones the appliance offers in these tests.
void install_zones() {
    // Taipei has a zone file but no entry in tzlist, which gives the case without a short form.
    // The name with blanks, a quote and ';' is quoted in tzlist and used unchanged as a file name.
    write_file(kZoneDir + "Amsterdam", zone_file(3600, "CET", 7200, "CEST"));
    write_file(kZoneDir + "Fiji", zone_file(43200, "FJT"));
    write_file(kZoneDir + "Taipei", zone_file(28800, "CST"));
    write_file(kZoneDir + "It's a zone; really", zone_file(-18000, "EST", -14400, "EDT"));
    write_file(kZoneDir + "tzlist",
               "Amsterdam=CET-1CEST,M3.5.0,M10.5.0/3\nFiji=FJT-12\n\"It's a zone; really\"=EST5EDT\n");
    // The clock file is first written as a temporary file in this directory, so setting a zone
    // fails without it.
    velm::test::make_dir("/etc/sysconfig");
    write_file("/etc/velminfo.conf", "hostname=\"nas\"\n");
    write_file("/etc/TZ", "OLD\n");
}

// The UTC line tells whether the zone has daylight time, not how the hardware clock runs; the
// tests pass the zone's daylight flag here.
std::string clock_text(const std::string &zone, bool utc) {
    return "ZONE=Timezone/" + zone + "\nUTC=" + (utc ? "true" : "false") + "\nARC=false\n";
}

// ---- VELMZoneSet ----

struct SetCase {
    const char *name;
    const char *requested;
    // Differs from the requested name where one zone stands in for another: Kwajalein is stored as
    // Fiji.
    const char *stored;
    bool daylight;
    const char *short_zone;  // expected "/etc/TZ"
    // Minutes west of UTC, a tab, then the daylight field. 3600 seconds east gives -60, and -18000
    // gives 300.
    const char *kernel;      // expected kernel time-zone request
};

// Lets a failed case show its name; otherwise the framework would print the raw bytes of the
// struct.
void PrintTo(const SetCase &c, std::ostream *os) { *os << c.name; }

class ZoneSet : public testing::TestWithParam<SetCase> {};

// Each case runs in its own process, so the C library loads each zone afresh.
TEST_P(ZoneSet, SelectsTheZoneEverywhere) {
    // Sets one zone, compares each place it is kept in, then reads it back through the other two
    // functions to show that they agree on the stored form.
    const SetCase &c = GetParam();
    install_zones();
    ASSERT_EQ(1, VELMZoneSet(c.requested, 0));
    EXPECT_EQ(read_file(kZoneDir + c.stored), read_file("/etc/localtime"));
    // The hostname line must survive and the new key is added after it, so the settings file is
    // edited and not replaced.
    EXPECT_EQ("hostname=\"nas\"\ntimezone=\"" + std::string(c.stored) + "\"\n", read_file("/etc/velminfo.conf"));
    EXPECT_EQ(c.short_zone, read_file("/etc/TZ"));
    EXPECT_EQ(clock_text(c.stored, c.daylight), read_file("/etc/sysconfig/clock"));
    // The temporary file has been renamed over the clock file, so nothing may remain under its
    // name.
    EXPECT_FALSE(exists("/etc/sysconfig/clock.tmp"));
    EXPECT_EQ(c.kernel, read_file(kKernelTimezone));

    // Starts at -1, so a call that succeeds without setting the flag is noticed.
    int flag = -1;
    EXPECT_EQ(0, VELMZoneIsDayLightSaving(&flag));
    EXPECT_EQ(c.daylight ? 1 : 0, flag);
    char zone[256];
    int needed = 0;
    EXPECT_EQ(0, VELMZoneGet(zone, sizeof zone, &needed));
    EXPECT_STREQ(c.stored, zone);
}

// Offsets become minutes with the sign turned: Fiji's 43200 seconds give -720 and Taipei's 28800
// give -480. The two zones with daylight time still show their standard offset, since their last
// transition leads back to it.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneSet,
    testing::Values(SetCase{"Daylight", "Amsterdam", "Amsterdam", true, "CET-1CEST,M3.5.0,M10.5.0/3\n", "-60\t0\n"},
                    SetCase{"KwajaleinIsFiji", "Kwajalein", "Fiji", false, "FJT-12\n", "-720\t0\n"},
                    // No short form: "/etc/TZ" is left as it was.
                    SetCase{"NoShortForm", "Taipei", "Taipei", false, "OLD\n", "-480\t0\n"},
                    // Quotes, blanks and ';' reach cp as one argument.
                    SetCase{"ShellCharacters", "It's a zone; really", "It's a zone; really", true, "EST5EDT\n",
                            "300\t0\n"}),
    [](const testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

TEST(ZoneSetTaipei, LogsTheMissingShortForm) {
    install_zones();
    // The zone is set all the same: a missing short form is worth a log line, not a failure.
    ASSERT_EQ(1, VELMZoneSet("Taipei", 1));
    EXPECT_TRUE(logged("VELMZoneSet (",
                       "Failed to get the short zone [Taipei] from [/usr/share/zoneinfo/Timezone/tzlist]"));
}

TEST(ZoneSetRefusal, BadZoneWritesNothing) {
    install_zones();
    // A valid zone file one level above the zone directory, so "../Amsterdam" names something that
    // exists and can only be refused for where it lies.
    write_file("/usr/share/zoneinfo/Amsterdam", zone_file(3600, "CET"));
    // The link leads to a valid zone in the same directory, so what is refused is the link itself,
    // as is the directory made next.
    ASSERT_EQ(0, symlink("Amsterdam", (kZoneDir + "Link").c_str()));
    velm::test::make_dir(kZoneDir + "Europe");
    // A file name holds at most 255 bytes. A zone with the first 255 of these 256 letters exists,
    // so a name cut to fit would wrongly be found.
    const std::string too_long(256, 'a');
    write_file(kZoneDir + too_long.substr(0, 255), zone_file(0, "UTC"));
    struct Case {
        const char *zone;
        const char *logged;
    };
    const Case cases[] = {
        {nullptr, "VELMZoneSet("},
        {"Atlantis", "stat [/usr/share/zoneinfo/Timezone/Atlantis] failed"},
        {"Link", "stat [/usr/share/zoneinfo/Timezone/Link] failed"},
        {"Europe", "stat [/usr/share/zoneinfo/Timezone/Europe] failed"},
        {"", "stat [/usr/share/zoneinfo/Timezone/] failed"},
        // Names that would leave the zone directory.
        {"../Amsterdam", "stat [/usr/share/zoneinfo/Timezone/../Amsterdam] failed"},
        {"../../../../etc/shadow", "failed"},
        {too_long.c_str(), "failed"},
    };
    // All rows share one setup. That works because a refused zone must change nothing, and each
    // row checks this again for the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone ? c.zone : "(null)");
        EXPECT_EQ(-1, VELMZoneSet(c.zone, 0));
        EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
        EXPECT_TRUE(syslog_contains(c.logged));
        EXPECT_FALSE(exists("/etc/localtime"));
        EXPECT_FALSE(exists("/etc/sysconfig/clock"));
        EXPECT_EQ("hostname=\"nas\"\n", read_file("/etc/velminfo.conf"));
        EXPECT_FALSE(exists(kKernelTimezone));
    }
    // Left by the null row, whose own check only looks for the function name.
    EXPECT_TRUE(syslog_contains("szZone input null"));
}

TEST(ZoneSetRefusal, FailedCopyStopsBeforeTheSettings) {
    // The copy command fails once by exit status and once by being killed by a signal; both must
    // stop the change in the same way.
    const char *scenarios[] = {"exit 1", "kill -9 $$"};
    for (const char *scenario : scenarios) {
        SCOPED_TRACE(scenario);
        install_zones();
        auto cp = velm::test::install_fake("/bin/cp", scenario);
        EXPECT_EQ(-1, VELMZoneSet("Amsterdam", 0));
        EXPECT_EQ(VELMERR_UNKNOWN, VLIBCErrGet());
        // The zone is copied beside "/etc/localtime", never over it.
        ASSERT_EQ(cp.calls().size(), 1u);
        const std::vector<std::string> call = cp.calls()[0];
        ASSERT_EQ(call.size(), 4u);
        // The first three arguments are fixed. The fourth is a temporary name with a varying
        // ending, so only its start is compared below.
        EXPECT_EQ((std::vector<std::string>{call[0], call[1], call[2]}),
                  (std::vector<std::string>{"/bin/cp", "-f", kZoneDir + "Amsterdam"}));
        EXPECT_EQ(call[3].rfind("/etc/localtime.", 0), 0u) << call[3];
        // The message names the final /etc/localtime and not the temporary file that was really
        // passed to cp.
        EXPECT_TRUE(syslog_contains(
            "call system[/bin/cp -f /usr/share/zoneinfo/Timezone/Amsterdam /etc/localtime] failed"));
        EXPECT_EQ("hostname=\"nas\"\n", read_file("/etc/velminfo.conf"));
        EXPECT_FALSE(exists("/etc/sysconfig/clock"));
        // Removes the recorded calls, so the next scenario again finds exactly one.
        velm::test::remove_path(cp.log);
    }
}

// Files every program reads change whole or not at all: a write that cannot
// be completed (a full /etc) leaves the old file, and nothing beside it.
TEST(ZoneSetRefusal, FilesThatCannotBeWrittenWholeStayAsTheyWere) {
    struct Case {
        const char *failing;
        // The two files differ in weight: failing to write /etc/localtime ends the change with -1,
        // while failing to write /etc/TZ still returns 1 with the new zone in place.
        int result;
        const char *localtime;  // zone expected in "/etc/localtime"
        const char *short_zone;
    } cases[] = {
        {"/etc/localtime", -1, "Fiji", "OLD\n"},
        {"/etc/TZ", 1, "Amsterdam", "OLD\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        install_zones();
        // Starting from Fiji makes the old content differ from Amsterdam's, so the check can tell
        // an untouched file from a replaced one.
        write_file("/etc/localtime", read_file(kZoneDir + "Fiji"));
        // Drops the fault of the row before; otherwise /etc/localtime would still fail in the
        // /etc/TZ row.
        velm::test::clear_faults();
        velm::test::inject_fault("fsync", c.failing, 1, ENOSPC);
        EXPECT_EQ(c.result, VELMZoneSet("Amsterdam", 0));
        EXPECT_EQ(read_file(kZoneDir + c.localtime), read_file("/etc/localtime"));
        EXPECT_EQ(c.short_zone, read_file("/etc/TZ"));
        // Temporary files sit beside their target and start with its name and a dot, so a leftover
        // shows up under one of these two beginnings.
        for (const std::string &name : velm::test::dir_entries("/etc"))
            EXPECT_TRUE(name.rfind("localtime.", 0) != 0 && name.rfind("TZ.", 0) != 0) << name;
    }
    // A link at the zone's place is replaced, and what it pointed to is untouched.
    velm::test::clear_faults();
    write_file("/etc/zone.target", "keep");
    velm::test::remove_path("/etc/localtime");
    // If the zone were written through this link, it would overwrite "keep" in the target.
    ASSERT_EQ(0, symlink("/etc/zone.target", "/etc/localtime"));
    ASSERT_EQ(1, VELMZoneSet("Taipei", 0));
    EXPECT_EQ("keep", read_file("/etc/zone.target"));
    EXPECT_EQ(read_file(kZoneDir + "Taipei"), read_file("/etc/localtime"));
}

// "/etc/localtime" kept as root's own link into the zone database: the link
// itself is replaced and no zone file is ever written; "/etc/TZ" kept as
// root's own link is written through it, like any other file written whole.
TEST(ZoneSetLinks, LocaltimeLinkReplacedZoneDatabaseUntouched) {
    install_zones();
    // Taken before the change, because writing through the link would alter this very file.
    const std::string fiji = read_file(kZoneDir + "Fiji");
    velm::test::remove_path("/etc/localtime");
    ASSERT_EQ(0, symlink((kZoneDir + "Fiji").c_str(), "/etc/localtime"));
    velm::test::make_dir("/usr/velm/kept", 0755);
    write_file("/usr/velm/kept/TZ", "OLD\n");
    velm::test::remove_path("/etc/TZ");
    ASSERT_EQ(0, symlink("/usr/velm/kept/TZ", "/etc/TZ"));
    ASSERT_EQ(1, VELMZoneSet("Amsterdam", 0));
    EXPECT_EQ(fiji, read_file(kZoneDir + "Fiji")) << "the zone database is never written";
    struct stat st {};
    // lstat looks at the entry itself, whereas stat would follow a link and report a regular file
    // in either case.
    ASSERT_EQ(0, lstat("/etc/localtime", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
    EXPECT_EQ(read_file(kZoneDir + "Amsterdam"), read_file("/etc/localtime"));
    ASSERT_EQ(0, lstat("/etc/TZ", &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ("CET-1CEST,M3.5.0,M10.5.0/3\n", read_file("/usr/velm/kept/TZ"));
}

TEST(ZoneSetRefusal, ClockFileThatCannotBeReplacedFails) {
    install_zones();
    // A file cannot be renamed over a directory, so the temporary file is written in full and the
    // change fails at its last step. It must then be removed again, and the kernel must not have
    // been told.
    velm::test::make_dir("/etc/sysconfig/clock");  // rename over it fails
    EXPECT_EQ(-1, VELMZoneSet("Fiji", 0));
    EXPECT_EQ(VELMERR_RENAME, VLIBCErrGet());
    EXPECT_FALSE(exists("/etc/sysconfig/clock.tmp"));
    EXPECT_FALSE(exists(kKernelTimezone));

    // With the whole directory gone the failure comes one step earlier, when the temporary file is
    // opened.
    velm::test::remove_path("/etc/sysconfig");
    EXPECT_EQ(-1, VELMZoneSet("Fiji", 0));
    EXPECT_TRUE(syslog_contains("fopen SZF_CLOCK_TMP failed"));
}

// The clock settings kept as a link stay a link: a link only root can
// re-point is written through (the file it names gets the new settings), any
// other link is refused and what it names is left as it was.
TEST(ZoneSetRefusal, ClockFileKeptAsALinkIsWrittenThroughOnlyWhereRootAloneControlsIt) {
    // The first two rows differ only in where the link leads, the first and third only in who owns
    // the link, so each condition is tested alone.
    const struct {
        const char *name;
        const char *target;
        uid_t link_owner;
        bool through;
    } cases[] = {
        {"root's link", "/usr/velm/etc/clock", 0, true},
        {"root's link into a folder others may write", "/var/open/clock", 0, false},
        {"a user's link", "/usr/velm/etc/clock", 1000, false},
    };
    install_zones();
    velm::test::make_dir("/usr/velm/etc");
    velm::test::make_dir("/var/open", 0777);
    // Sets the exact mode, since the mode given at creation can be reduced by the umask, and the
    // second row needs a folder others can write to.
    ASSERT_EQ(0, chmod("/var/open", 0777));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link of the row before; symlink fails if the name is already taken.
        velm::test::remove_path("/etc/sysconfig/clock");
        write_file(c.target, "old\n");
        ASSERT_EQ(0, symlink(c.target, "/etc/sysconfig/clock"));
        // lchown changes the owner of the link itself, where chown would follow it to the target.
        ASSERT_EQ(0, lchown("/etc/sysconfig/clock", c.link_owner, c.link_owner));
        EXPECT_EQ(c.through ? 1 : -1, VELMZoneSet("Fiji", 0));
        struct stat st {};
        ASSERT_EQ(0, lstat("/etc/sysconfig/clock", &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(c.through ? clock_text("Fiji", false) : "old\n", read_file(c.target));
        // Temporary files could be left beside the link or beside either target, so all three
        // directories are searched. The dot in "clock." keeps the clock file itself from matching.
        for (const char *dir : {"/etc/sysconfig", "/usr/velm/etc", "/var/open"}) {
            for (const std::string &name : velm::test::dir_entries(dir))
                EXPECT_EQ(name.find("clock."), std::string::npos) << dir << "/" << name;
        }
    }
}

TEST(ZoneSetRefusal, KernelRefusalIsOnlyLogged) {
    install_zones();
    // The kernel is told last, so by the time this fault strikes the files are written and the
    // change counts as done.
    velm::test::inject_fault("settimeofday", "", 0, EPERM);
    EXPECT_EQ(1, VELMZoneSet("Fiji", 0));
    EXPECT_EQ(clock_text("Fiji", false), read_file("/etc/sysconfig/clock"));
    EXPECT_TRUE(syslog_contains("settimeofday failed"));
}

// Another process holds the settings lock exclusively for the test's length.
class SettingsLockedElsewhere {
public:
    SettingsLockedElsewhere() {
        int ready[2];
        // If a pipe cannot be made, held_ stays false and the test stops at its own assertion.
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The child must drop its copy of the writing end. If it kept it, its read below would
            // never see the end of the pipe and the child would wait forever.
            close(release_[1]);
            char byte = VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE, 0) == 0 ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            // Nothing is ever sent through this pipe: read returns 0 once the parent closes its
            // end. Only an interruption by a signal makes it try again.
            while (read(release_[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // Leaves without running the exit handlers or flushing the output buffers inherited
            // from the test process.
            _exit(0);
        }
        // With this end closed in the parent, a child that dies before reporting makes the read
        // below return 0 instead of blocking.
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        held_ = read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
    }
    ~SettingsLockedElsewhere() {
        // Closing comes before waiting because the child ends only when this pipe closes; the
        // other way round both would wait for each other.
        close(release_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST(ZoneLock, BusySettingsLockFailsBothWays) {
    install_zones();
    write_file("/etc/velminfo.conf", "timezone=\"Fiji\"\n");
    velm::test::speed_up_sleeps();
    SettingsLockedElsewhere other;
    ASSERT_TRUE(other.held());

    // The lock is taken before the zone is copied, so a busy lock leaves /etc/localtime absent.
    EXPECT_EQ(-1, VELMZoneSet("Amsterdam", 0));
    EXPECT_TRUE(logged("VELMZoneSet(", "): lock file failed"));
    EXPECT_FALSE(exists("/etc/localtime"));

    char zone[256];
    int needed = 0;
    EXPECT_EQ(-1, VELMZoneGet(zone, sizeof zone, &needed));
    EXPECT_EQ(VELMERR_LOCK, VLIBCErrGet());
}

// ---- VELMZoneGet ----

TEST(ZoneGet, SizesAndBuffers) {
    write_file("/etc/velminfo.conf", "timezone=\"Amsterdam\"\n");
    struct Case {
        bool buffer;
        int size;
        bool needed_place;
        int result;
        int code;  // when failing
        int needed;
    };
    // "Amsterdam" needs 10 bytes with its terminator. A null buffer of size 0 asks for that size,
    // 9 bytes is one too few but still reports 10, and 10 is enough. A null buffer with a size, or
    // no place for the needed size, is a bad parameter.
    const Case cases[] = {
        {false, 0, true, 0, 0, 10},
        {true, 9, true, -1, VELMERR_BUFFER_SMALL, 10},
        {true, 10, true, 0, 0, 10},
        {false, 5, true, -1, VELMERR_BAD_PARAMETERS, 0},
        {true, 10, false, -1, VELMERR_BAD_PARAMETERS, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << " size " << c.size);
        // Filled beforehand to show that a failed call leaves the caller's buffer alone and writes
        // no shortened name.
        char zone[16] = "untouched";
        int needed = 0;
        EXPECT_EQ(c.result, VELMZoneGet(c.buffer ? zone : nullptr, c.size, c.needed_place ? &needed : nullptr));
        if (c.result < 0) {
            EXPECT_EQ(c.code, VLIBCErrGet());
        }
        EXPECT_EQ(c.needed, needed);
        EXPECT_STREQ(c.buffer && c.result == 0 ? "Amsterdam" : "untouched", zone);
    }
}

TEST(ZoneGet, NoZoneConfiguredFails) {
    int needed = 0;
    EXPECT_EQ(-1, VELMZoneGet(nullptr, 0, &needed));  // no settings file
    // An empty value counts as no zone, the same as a missing file, and the needed size stays 0.
    write_file("/etc/velminfo.conf", "hostname=\"nas\"\ntimezone=\n");
    EXPECT_EQ(-1, VELMZoneGet(nullptr, 0, &needed));
    EXPECT_EQ(0, needed);
    // Longer than any zone name: no size to retry with.
    write_file("/etc/velminfo.conf", "timezone=\"" + std::string(256, 'z') + "\"\n");
    // The value has 256 letters, one more than a file name can hold, so it is reported as a format
    // error and not as a buffer that is too small.
    EXPECT_EQ(-1, VELMZoneGet(nullptr, 0, &needed));
    EXPECT_EQ(VELMERR_FORMAT, VLIBCErrGet());
    EXPECT_EQ(0, needed);
}

// ---- VELMZoneIsDayLightSaving ----

TEST(ZoneIsDayLightSaving, ReadsTheClockFlag) {
    struct Case {
        const char *clock;  // nullptr: no clock file
        int result;
        int flag;
    };
    // Only the whole word "true" sets the flag, in any mix of cases and with or without quotes;
    // other values such as "yes" or "truest" give 0 and still succeed. A missing file, a missing
    // UTC line and an empty value are failures.
    const Case cases[] = {
        {"ZONE=Timezone/Fiji\nUTC=true\nARC=false\n", 0, 1},
        {"UTC=TRUE\n", 0, 1},
        {"UTC=\"True\"\n", 0, 1},
        {"UTC=false\n", 0, 0},
        {"UTC=yes\n", 0, 0},
        {"UTC=truest\n", 0, 0},
        {"ZONE=Timezone/Fiji\n", -1, 0},
        {"UTC=\n", -1, 0},
        {nullptr, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clock ? c.clock : "(no file)");
        velm::test::remove_path("/etc/sysconfig/clock");
        if (c.clock) write_file("/etc/sysconfig/clock", c.clock);
        // Neither 0 nor 1, so the failing rows prove that the flag is reset to 0 even then.
        int flag = 7;
        EXPECT_EQ(c.result, VELMZoneIsDayLightSaving(&flag));
        EXPECT_EQ(c.flag, flag);
    }
    EXPECT_TRUE(syslog_contains("VELMZoneIsDayLightSaving: fail to get UTC"));
    EXPECT_EQ(-1, VELMZoneIsDayLightSaving(nullptr));
    EXPECT_TRUE(syslog_contains("VELMZoneIsDayLightSaving: parameter error"));
}

// ---- VELMTimeUpdateConf ----

TEST(TimeUpdateConf, EditsOneLine) {
    // The comment line comes first and contains "server ", so a search that did not skip comments
    // would change the wrong line.
    const std::string conf =
        "# server 9.pool.ntp.org commented\n"
        "driftfile /var/lib/ntp/drift\n"
        "server 0.pool.ntp.org iburst\n"
        "server 1.pool.ntp.org\n";
    // "restrict " has 9 characters, so 118 more make 127, the longest line that is still read, and
    // 119 make 128, where reading fails and the file stays as it was.
    const std::string longest_line = "restrict " + std::string(118, 'x') + "\n";  // 127 characters
    const std::string long_line = "restrict " + std::string(119, 'x') + "\n";     // 128 characters
    struct Case {
        const char *match;
        const char *line;
        std::string before;
        int result;
        std::string after;
        const char *logged;  // nullptr: nothing expected
    };
    // A match replaces only the first fitting line and leaves later ones; without a match the line
    // is added at the end. A null line deletes the match, and deleting what is not there succeeds.
    // Text that holds a line break or a carriage return is refused both when replacing ("server"
    // matches) and when adding ("prefer" does not), and the log tells the two apart.
    const Case cases[] = {
        {"server ", "server time.example.com", conf,  0,
         "# server 9.pool.ntp.org commented\ndriftfile /var/lib/ntp/drift\nserver time.example.com\n"
         "server 1.pool.ntp.org\n", nullptr},
        {"fudge", "fudge 127.127.1.0 stratum 10", conf, 0, conf + "fudge 127.127.1.0 stratum 10\n", nullptr},
        {"driftfile", nullptr, conf, 0,
         "# server 9.pool.ntp.org commented\nserver 0.pool.ntp.org iburst\nserver 1.pool.ntp.org\n", nullptr},
        {"logfile", nullptr, conf, 0, conf, nullptr},
        {"commented", nullptr, conf, 0, conf, nullptr},
        {"server", "server a\nrestrict default", conf, -1, conf, "Failed to set line in ntp.conf (0xd00)"},
        {"prefer", "server b prefer\r", conf, -1, conf, "Failed to add line in ntp.conf (0xd00)"},
        {"restrict", "restrict default", conf + longest_line, 0, conf + "restrict default\n", nullptr},
        {"restrict", "restrict default", conf + long_line, -1, conf + long_line,
         "Failed to get line in ntp.conf (0x100)"},
        {nullptr, "server c", conf, -1, conf, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.match ? c.match : "(null)") << " -> " << (c.line ? c.line : "(null)"));
        // Each row starts from its own content, since successful rows change the file.
        write_file("/etc/ntp.conf", c.before);
        EXPECT_EQ(c.result, VELMTimeUpdateConf(c.match, c.line));
        EXPECT_EQ(c.after, read_file("/etc/ntp.conf"));
        if (c.logged) {
            EXPECT_TRUE(logged("VELMTimeUpdateConf (", c.logged));
        }
    }
    // Reads the code left by the last row, the one with a null match, so that row has to stay
    // last.
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
}

TEST(TimeUpdateConf, MissingConfigurationFailsToAdd) {
    // Adding a line needs an existing file: the call fails on reading and must not create a
    // configuration holding just this one line.
    EXPECT_EQ(-1, VELMTimeUpdateConf("server", "server 127.127.1.0 prefer"));
    EXPECT_TRUE(syslog_contains("Failed to get line in ntp.conf (0x900)"));
    EXPECT_FALSE(exists("/etc/ntp.conf"));
}

}  // namespace
