// The SMART history and binary event log conversions.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "sandbox.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

// The most significant byte comes first: be(38, 2) gives the bytes 00 26 in hex. Bits beyond the
// width are dropped silently.
std::string be(uint32_t v, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// One ring record: length, then the body.
std::string record(uint16_t level, uint32_t time, const std::string &user, uint32_t code,
                   const std::vector<std::string> &args = {}) {
    // Without user and arguments the body is 26 bytes: 14 for the first five fields, 8 for the
    // four argument lengths and 4 for TXT1. User and arguments follow without separators, so only
    // the lengths tell where each one ends.
    std::string body = be(level, 2) + be(time, 4) + be(4, 2) + be(user.size(), 2) + be(code, 4);
    for (size_t i = 0; i < 4; ++i) body += be(i < args.size() ? args[i].size() : 0, 2);
    body += "TXT1" + user;
    for (const std::string &a : args) body += a;
    // The length counts its own two bytes: for admin with the argument alice the body is 36 bytes
    // and the field holds 38.
    return be(body.size() + 2, 2) + body;
}

std::string event_log(uint32_t start, uint32_t end, const std::string &records) {
    // Both offsets count from the beginning of the file, so the first record after this 16-byte
    // header is at 16.
    return std::string(8, '\0') + be(start, 4) + be(end, 4) + records;
}

class EventLog : public testing::Test {
protected:
    void SetUp() override {
        // The expected lines spell out UTC times, so the zone is pinned before the step formats
        // any.
        setenv("TZ", "UTC", 1);
        tzset();
        write_file("/usr/velm/velmsdk/texts/enu/events",
                   "[11100000]\n11100001=\"User [@1] logged in\"\n11100002=\"Disk failed\"\n");
    }
};

constexpr uint32_t kT = 1420070400;  // 2015/01/01 00:00:00 UTC

}  // namespace

TEST_F(EventLog, RecordsBecomeTextLinesOldestFirst) {
    const std::string a = record(3, kT, "admin", 0x11100001, {"alice"});
    const std::string b = record(2, kT + 61, "root", 0x11100002);
    const std::string c = record(7, kT + 3600, "bob", 0x11100002);
    const std::string unknown = record(1, kT, "x", 0x11100009);
    // Record a is 38 bytes, b 32 and c 31. Straight runs from 16 to 86. Wrapped starts at 51 and
    // ends at 47: reading goes from 51 to the end of the file, then from 16 to 47. The empty ring
    // starts and ends at 54, which means no records although the bytes of a are still there.
    struct Case {
        const char *name;
        std::string file, text;
    } cases[] = {
        {"straight", event_log(16, 16 + a.size() + b.size(), a + b),
         "err\t2015/01/01 00:00:00\tadmin:\tUser [alice] logged in\n"
         "warning\t2015/01/01 00:01:01\troot:\tDisk failed\n"},
        // Wrapped: c at 16, a free gap, then a and b from start to the end of the file.
        {"wrapped", event_log(16 + c.size() + 4, 16 + c.size(), c + "free" + a + b),
         "err\t2015/01/01 00:00:00\tadmin:\tUser [alice] logged in\n"
         "warning\t2015/01/01 00:01:01\troot:\tDisk failed\n"
         "info\t2015/01/01 01:00:00\tbob:\tDisk failed\n"},
        {"empty ring", event_log(16 + a.size(), 16 + a.size(), a), ""},
        {"unknown event and cut record skipped",
         event_log(16, 16 + unknown.size() + a.size() + 10, unknown + a + a.substr(0, 10)),
         "err\t2015/01/01 00:00:00\tadmin:\tUser [alice] logged in\n"},
        {"line break in user refused", event_log(16, 16 + a.size() + b.size(), record(3, kT, "ad\nmin", 0x11100001) + b),
         "warning\t2015/01/01 00:01:01\troot:\tDisk failed\n"},
    };
    // Nothing removes the text log between cases, so the exact match also shows that a run
    // replaces earlier text and does not append to it.
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        write_file("/var/log/velmconn.log", cs.file);
        ASSERT_EQ(UpdateEventLogToText(), 0);
        EXPECT_EQ(read_file("/var/log/velmlog/velmconn.log"), cs.text);
        EXPECT_FALSE(exists("/var/log/velmconn.log"));
    }
    EXPECT_TRUE(syslog_contains("Log Convert /var/log/velmconn.log to /var/log/velmlog/velmconn.log"));
    EXPECT_FALSE(exists("/var/log/velmlog/velmsys.log"));
}

TEST_F(EventLog, UnreadableHeaderKeepsTheBinaryLog) {
    // Ten bytes cannot hold the 16-byte header. The step still returns 0, but the binary file has
    // to stay, since none of it reached the text log.
    write_file("/var/log/velmsys.log", std::string(10, '\0'));
    ASSERT_EQ(UpdateEventLogToText(), 0);
    EXPECT_EQ(read_file("/var/log/velmlog/velmsys.log"), "");
    EXPECT_TRUE(exists("/var/log/velmsys.log"));
}

TEST(SmartLog, DeviceKeysBecomeSerialKeys) {
    disks::make_disk("sda", 4096, "serial=WD-1234\nfirmware=80.00A80\nidentify_checksum=good\n");
    // Only sda exists as a disk, so the sdz line keeps its key. The blank line, the sda_NEW entry
    // and the garbage are dropped; the last line, with neither equals sign nor newline, is kept
    // and gains a newline.
    const std::string old = "/dev/sda=2015/01/01 12:00:00 passed\n"
                            "\n"
                            "/dev/sdz=2015/01/02 12:00:00 passed\n"
                            "/dev/sda_NEW=x\n"
                            "WD-9999_TIME=2014/12/31 passed\n"
                            "garbage\n"
                            "/dev/sda";
    const std::string converted = "WD-1234_TIME=2015/01/01 12:00:00 passed\n"
                                  "/dev/sdz=2015/01/02 12:00:00 passed\n"
                                  "WD-9999_TIME=2014/12/31 passed\n"
                                  "/dev/sda\n";
    write_file("/var/log/smart_quick_log", old);
    write_file("/var/log/smart_extend_log", old);
    EXPECT_EQ(UpdateSmartLog(), 0);
    EXPECT_EQ(read_file("/var/log/smart_quick_log"), converted);
    EXPECT_EQ(read_file("/var/log/smart_extend_log"), converted);

    // A second run loses nothing.
    EXPECT_EQ(UpdateSmartLog(), 0);
    EXPECT_EQ(read_file("/var/log/smart_quick_log"), converted);

    // An absent log is not created and an empty one stays empty; neither is a failure.
    remove_path("/var/log/smart_quick_log");
    write_file("/var/log/smart_extend_log", "");
    EXPECT_EQ(UpdateSmartLog(), 0);
    EXPECT_FALSE(exists("/var/log/smart_quick_log"));
    EXPECT_EQ(read_file("/var/log/smart_extend_log"), "");
}

TEST(SmartLog, FullLogFolderKeepsTheWholeOldHistory) {
    disks::make_disk("sda", 4096, "serial=WD-WCC4N1234567\nfirmware=80.00A80\nidentify_checksum=good\n");
    std::string old;
    for (int i = 0; i < 400; ++i) old += "/dev/sda=" + std::to_string(i) + "\n";
    // The converted lines are twice as long as the old ones: more than the
    // folder has room for, past its first blocks.
    make_dir("/var/log");
    // The old text is 5090 bytes and fits. The converted one is 12 bytes longer on each line, 9890
    // in all, and exceeds 8192 even with the folder to itself. Mounting after the write would hide
    // the file.
    ASSERT_EQ(mount("tmpfs", "/var/log", "tmpfs", 0, "size=8k"), 0);
    write_file("/var/log/smart_quick_log", old);
    EXPECT_EQ(UpdateSmartLog(), -1);
    EXPECT_EQ(read_file("/var/log/smart_quick_log"), old);
    EXPECT_TRUE(syslog_contains("Failed to convert /var/log/smart_quick_log"));

    // With room, the next run converts it.
    ASSERT_EQ(mount("tmpfs", "/var/log", "tmpfs", MS_REMOUNT, "size=64k"), 0);
    EXPECT_EQ(UpdateSmartLog(), 0);
    const std::string converted = read_file("/var/log/smart_quick_log");
    EXPECT_EQ(converted.substr(0, 23), "WD-WCC4N1234567_TIME=0\n");
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), 400);
    ASSERT_EQ(umount("/var/log"), 0);
}
