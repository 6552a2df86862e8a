/*
 * Runs identify, SMART and power commands against simulated disks and checks both the decoded data
 * and the requests sent. A text description given to make_disk sets what a disk answers, the
 * library reaches it through one of three command interfaces, and disks::requests returns the log
 * of ioctls and opcodes that arrived. The fixture rebuilds one disk per interface before each
 * test, and many tests loop over that table so that the interfaces are held to the same results.
 * The tests at the end need no disk and check raw value formats and the block checksum.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "disk_fixture.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/storage/disk.h"

using velm::test::make_dir;
using velm::test::syslog_contains;
using velm::test::write_file;
namespace disks = velm::test::disks;

namespace {

// The serial has blanks around it because the reader must trim them. An attr line starts with id,
// flags and current value and ends with the raw value. For attribute 194 the raw value is
// 0x1e0000002d, whose lowest byte 0x2d is the 45 degrees expected later; the higher bytes must not
// leak into the temperature.
constexpr char kDesc[] =
    "serial=  WD-WCC4E1234567 \n"
    "firmware=80.00A80\n"
    "identify_checksum=good\n"
    "power_mode=0x80\n"
    "attr=5,0x33,200,200,7\n"
    "attr=194,0x22,112,100,0x1e0000002d\n"
    "attr=9,0x32,71,71,0x010000000001\n"
    "threshold=5,140\n"
    "threshold=194,0\n";

// The disk of each command interface: sda behind a plain ATA driver, sdb
// behind the Marvell SoC driver, sdq a USB disk (SAT).
struct Path {
    const char *disk;
    SMART_COMMAND_INTERFACE iface;
    // The ioctl name as it stands in the disk's request log, where the opcode follows it, as in
    // "SG_IO 0xEC".
    const char *request;
};
// The function pointers serve twice: tests call the commands through them and compare them to pick
// the result expected from one interface.
const Path kPaths[] = {
    {"sda", SmartAtaCommandInterface, "HDIO_DRIVE_CMD"},
    {"sdb", SmartMarvellCommandInterface, "SCSI_IOCTL_SEND_COMMAND"},
    {"sdq", SmartSatCommandInterface, "SG_IO"},
};

// Puts the disk under a host whose proc_name is mvSata, by making its sysfs device entry a link
// into that host's tree. The ASSERT can stand here because the function returns void, but it only
// leaves this function and not the calling test.
void marvell_host_of(const std::string &disk) {
    write_file("/sys/devices/soc/sata/host0/scsi_host:host0/proc_name", "mvSata\n");
    make_dir("/sys/devices/soc/sata/host0/target0:0:0/0:0:0:0");
    const std::string target = "/sys/devices/soc/sata/host0/target0:0:0/" + disk;
    const std::string link = "/sys/block/" + disk + "/device";
    // symlink fails if the name already exists, so an entry left by make_disk or an earlier call
    // has to go first.
    velm::test::remove_path(link);
    make_dir("/sys/block/" + disk);
    write_file(target + "/state", "running\n");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
}

class Smart : public testing::Test {
protected:
    void SetUp() override {
        disks::write_port_masks();
        for (const Path &p : kPaths) disks::make_disk(p.disk, 4096, kDesc);
        // This comes after make_disk because it replaces the disk's device entry. Tests that
        // describe sdb anew later still reach it through the Marvell interface.
        marvell_host_of("sdb");
    }
};

TEST_F(Smart, InterfaceChoice) {
    for (const Path &p : kPaths) EXPECT_EQ(p.iface, VELMSmartCommandInterfaceGet((std::string("/dev/") + p.disk).c_str())) << p.disk;
    marvell_host_of("sdq");  // a USB disk stays on SAT whatever its driver
    EXPECT_EQ(SmartSatCommandInterface, VELMSmartCommandInterfaceGet("/dev/sdq"));
}

TEST_F(Smart, IdentityOnEveryInterface) {
    for (const Path &p : kPaths) {
        // These are the smallest buffers the call accepts; IdentityArguments shows 7 and 19 being
        // refused.
        char firmware[8], serial[20];
        const std::string dev = std::string("/dev/") + p.disk;
        ASSERT_EQ(0, SmartFirmAndSerialRead(dev.c_str(), firmware, sizeof firmware, serial, sizeof serial)) << p.disk;
        EXPECT_STREQ("WD-WCC4E1234567", serial) << p.disk;
        // "80.00A80" has 8 characters, and the terminator takes the last byte, which leaves 7.
        EXPECT_STREQ("80.00A8", firmware) << p.disk;  // cut to the caller's 8 bytes
        // 0xEC is the ATA opcode IDENTIFY DEVICE; the log proves that the request went out through
        // the expected ioctl.
        EXPECT_NE(std::string::npos, disks::requests(p.disk).find(std::string(p.request) + " 0xEC")) << p.disk;
    }
}

TEST_F(Smart, IdentityChecksum) {
    struct Case {
        const char *checksum;
        int expected;
    } cases[] = {{"good", 0}, {"bad", -1}, {"none", 0}};  // an unsigned block is not tested
    for (const Case &c : cases) {
        // The disk is made again for each case, so only the checksum differs between them.
        disks::make_disk("sda", 4096, std::string("serial=S1\nfirmware=F1\nidentify_checksum=") + c.checksum + "\n");
        char firmware[16], serial[32];
        EXPECT_EQ(c.expected, SmartFirmAndSerialRead("/dev/sda", firmware, sizeof firmware, serial, sizeof serial))
            << c.checksum;
    }
    // Both messages stem from the "bad" case, the only one that fails.
    EXPECT_TRUE(syslog_contains("Read identify failed"));
    EXPECT_TRUE(syslog_contains("AtaSmartFirmAndSerialRead fail"));
}

TEST_F(Smart, PacketDevices) {
    // Replaces the descriptions from the fixture, so that every interface faces a packet device.
    for (const Path &p : kPaths) disks::make_disk(p.disk, 4096, "serial=CDROM1\nfirmware=1.0\npacket=1\n");
    for (const Path &p : kPaths) {
        char firmware[8], serial[20];
        const std::string dev = std::string("/dev/") + p.disk;
        ASSERT_EQ(0, SmartFirmAndSerialRead(dev.c_str(), firmware, sizeof firmware, serial, sizeof serial)) << p.disk;
        EXPECT_STREQ("CDROM1", serial);
        // 0xA1 is IDENTIFY PACKET DEVICE. Finding it in the log shows that the identity came from
        // the packet variant and not from an answer to 0xEC.
        EXPECT_NE(std::string::npos, disks::requests(p.disk).find(std::string(p.request) + " 0xA1")) << p.disk;
    }
    // The ATA path asks the identity first and sends IDENTIFY PACKET at once.
    EXPECT_EQ(std::string::npos, disks::requests("sda").find("HDIO_DRIVE_CMD 0xEC"));
}

// The kernel gives HDIO_GET_IDENTITY's words in the host's order: the packet
// bit is bit 15 of word 0, never a fixed byte. Word 0 values whose two bytes
// differ catch a read of either byte on either host.
TEST_F(Smart, AtaPathPicksTheIdentifyByBit15OfWordZero) {
    const struct {
        // Each case names the request that must be in the log and the one that must not, so
        // sending both does not pass.
        const char *desc;
        const char *sent, *notSent;
    } cases[] = {
        {"packet=1\n", "HDIO_DRIVE_CMD 0xA1", "HDIO_DRIVE_CMD 0xEC"},                  // word 0 = 0x8000
        {"removable=1\n", "HDIO_DRIVE_CMD 0xEC", "HDIO_DRIVE_CMD 0xA1"},               // word 0 = 0x0080
        {"packet=1\nremovable=1\n", "HDIO_DRIVE_CMD 0xA1", "HDIO_DRIVE_CMD 0xEC"},    // word 0 = 0x8080
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desc);
        disks::make_disk("sda", 4096, std::string("serial=S1\nfirmware=F1\n") + c.desc);
        const int fd = open("/dev/sda", O_RDONLY);
        ASSERT_GE(fd, 0);
        unsigned char data[512] = {};
        EXPECT_EQ(0, SmartAtaCommandInterface(fd, SMART_CMD_IDENTIFY, data));
        close(fd);
        const std::string requests = disks::requests("sda");
        EXPECT_NE(std::string::npos, requests.find(c.sent)) << requests;
        EXPECT_EQ(std::string::npos, requests.find(c.notSent)) << requests;
        // The request log outlives make_disk. Without this, the 0xA1 sent in the first case would
        // still be found in the second, where it must be absent.
        velm::test::remove_path("/dev/sda.requests");
    }
}

// SMART blocks hold little-endian words: fields whose two bytes differ come
// out right only when read that way, whatever the host.
TEST_F(Smart, SmartWordsAreLittleEndianWhateverTheHost) {
    for (const Path &p : kPaths) {
        // Revision 0x0102 lies in the block as the bytes 02 01; read the wrong way round it would
        // come out as 0x0201.
        disks::make_disk(p.disk, 4096,
                         "revision=0x0102\noffline_time=0x0a0b\nsmart_capability=0x0103\nattr=9,0x1234,99,98,0x0504030201\n");
        SMART_VALUES values{};
        const std::string dev = std::string("/dev/") + p.disk;
        ASSERT_EQ(0, SmartDataRead(dev.c_str(), &values, nullptr)) << p.disk;
        EXPECT_EQ(0x0102, values.revision) << p.disk;
        EXPECT_EQ(0x0a0b, values.offlineTime) << p.disk;
        EXPECT_EQ(0x0103, values.smartCapability) << p.disk;
        EXPECT_EQ(0x1234, values.attr[0].flags) << p.disk;
        char text[32];
        // All five raw bytes are expected here. VELMSmartAttribRawValueParse, by contrast, cuts
        // attribute 9 to 32 bits, as the ByFormat cases show.
        EXPECT_EQ(0x0504030201ull, VELMSmartAttribRawValueGet(text, &values.attr[0])) << p.disk;
    }
}

TEST_F(Smart, IdentityArguments) {
    char firmware[8], serial[20];
    // The firmware buffer needs at least 8 bytes and the serial buffer at least 20; each call is
    // one byte short in one of them.
    EXPECT_EQ(-1, SmartFirmAndSerialRead("/dev/sda", firmware, 7, serial, sizeof serial));
    EXPECT_EQ(-1, SmartFirmAndSerialRead("/dev/sda", firmware, sizeof firmware, serial, 19));
    EXPECT_TRUE(syslog_contains("SmartFirmAndSerialRead("));
    // No disk sdx was made, so with valid sizes the call gets as far as the open.
    EXPECT_EQ(-1, SmartFirmAndSerialRead("/dev/sdx", firmware, sizeof firmware, serial, sizeof serial));
    EXPECT_TRUE(syslog_contains("open device /dev/sdx fail"));
}

TEST_F(Smart, ValuesAndThresholdsOnEveryInterface) {
    for (const Path &p : kPaths) {
        SMART_VALUES values{};
        SMART_THRESHOLDS thresholds{};
        const std::string dev = std::string("/dev/") + p.disk;
        ASSERT_EQ(0, SmartDataRead(dev.c_str(), &values, &thresholds)) << p.disk;
        EXPECT_EQ(0x10, values.revision);
        EXPECT_EQ(5, values.attr[0].id);
        EXPECT_EQ(0x33, values.attr[0].flags);
        EXPECT_EQ(200, values.attr[0].current);
        EXPECT_EQ(45, VELMSmartTemperature194Get(&values));
        // The description holds no attribute 190, and -1 reports that it is absent.
        EXPECT_EQ(-1, VELMSmartTemperature190Get(&values));
        EXPECT_EQ(5, thresholds.entry[0].id);
        EXPECT_EQ(140, thresholds.entry[0].threshold);
        // Thresholds keep the order of the description and carry their own id, so they should be
        // matched to values by id and not by position.
        EXPECT_EQ(194, thresholds.entry[1].id);
    }
}

TEST_F(Smart, BadThresholdsChecksumFailsTheRead) {
    disks::make_disk("sda", 4096, std::string(kDesc) + "thresholds_checksum=bad\n");
    SMART_VALUES values{};
    SMART_THRESHOLDS thresholds{};
    EXPECT_EQ(-1, SmartDataRead("/dev/sda", &values, &thresholds));
    EXPECT_TRUE(syslog_contains("read threshhold /dev/sda fail"));
    // A null thresholds pointer makes that part optional, so the bad block cannot fail this call.
    EXPECT_EQ(0, SmartDataRead("/dev/sda", &values, nullptr));  // the values block is not tested
}

TEST_F(Smart, ValuesReadIsTriedTwice) {
    SMART_VALUES values{};
    // The third argument limits how many requests fail. With 1 the first read fails and the second
    // try succeeds; with 0 every request fails, and so do both tries.
    velm::test::inject_fault("HDIO_DRIVE_CMD", "/dev/sda", 1, EIO);
    EXPECT_EQ(0, SmartDataRead("/dev/sda", &values, nullptr));
    velm::test::inject_fault("HDIO_DRIVE_CMD", "/dev/sda", 0, EIO);
    EXPECT_EQ(-1, SmartDataRead("/dev/sda", &values, nullptr));
    EXPECT_TRUE(syslog_contains("read value /dev/sda fail"));
}

TEST_F(Smart, PowerModeAndIdleCommands) {
    for (const Path &p : kPaths) {
        const std::string dev = std::string("/dev/") + p.disk;
        const int fd = open(dev.c_str(), O_RDONLY);
        unsigned char data[512] = {};
        ASSERT_EQ(0, p.iface(fd, SMART_CMD_CHECK_POWER_MODE, data)) << p.disk;
        // The power mode is returned in the first byte of the buffer, here the value from the
        // description.
        EXPECT_EQ(0x80, data[0]) << p.disk;
        EXPECT_EQ(0, p.iface(fd, SMART_CMD_PROBE, data)) << p.disk;
        EXPECT_EQ(0, p.iface(fd, SMART_CMD_STANDBY_IMMEDIATE, data)) << p.disk;
        EXPECT_EQ(0, p.iface(fd, SMART_CMD_READ_SELFTEST_LOG, data)) << p.disk;
        // 13 is not a command number that any of the three interfaces knows.
        EXPECT_EQ(-1, p.iface(fd, 13, data)) << p.disk;
        // The buffer now works as input: its first byte is set for the IDLE command just below.
        data[0] = 12;
        // The interfaces differ in two commands: only the Marvell one carries out IDLE, and only
        // the other two read the log directory.
        EXPECT_EQ(p.iface == SmartMarvellCommandInterface ? 0 : -1, p.iface(fd, SMART_CMD_IDLE, data)) << p.disk;
        EXPECT_EQ(p.iface == SmartMarvellCommandInterface ? -1 : 0, p.iface(fd, SMART_CMD_READ_LOG_DIRECTORY, data))
            << p.disk;
        close(fd);
    }
    EXPECT_EQ(std::string::npos, disks::requests("sda").find("0xE3"));  // refused without a request
    EXPECT_NE(std::string::npos, disks::requests("sdb").find("SCSI_IOCTL_SEND_COMMAND 0xE3"));
    EXPECT_TRUE(syslog_contains("unknown command:6"));
    EXPECT_EQ(-1, sas_command_interface(0, SMART_CMD_IDENTIFY, nullptr));
}

TEST_F(Smart, FailedRequestsSetTheRecordOnlyOnAta) {
    const int fd = open("/dev/sda", O_RDONLY);
    unsigned char data[512];
    velm::test::inject_fault("HDIO_DRIVE_CMD", "/dev/sda", 0, EIO);
    EXPECT_EQ(-1, SmartAtaCommandInterface(fd, SMART_CMD_IDENTIFY, data));
    // On the ATA path a failed ioctl is also put in the error record; for SAT below, only the
    // return value and the log are checked.
    EXPECT_EQ(VELMERR_IO, VLIBCErrGet());
    close(fd);
    velm::test::inject_fault("SG_IO", "/dev/sdq", 0, EIO);
    const int sat = open("/dev/sdq", O_RDONLY);
    EXPECT_EQ(-1, SmartSatCommandInterface(sat, SMART_CMD_READ_VALUES, data));
    EXPECT_TRUE(syslog_contains("sat ioctl HDIO_DRIVE_CMD error"));
    close(sat);
}

// A bridge that does not carry the pass-through out still completes SG_IO
// (the ioctl returns 0) and clears nothing of the statuses: the command
// fails, and IDENTIFY does not "succeed" with the empty block.
TEST_F(Smart, SatCommandsFailOnTheStatusTheBridgeReturns) {
    for (const char *answer : {"refused", "host_error", "driver_timeout"}) {
        SCOPED_TRACE(answer);
        disks::make_disk("sdq", 4096, std::string(kDesc) + "sat_answer=" + answer + "\n");
        const int fd = open("/dev/sdq", O_RDONLY);
        unsigned char data[512];
        // The list mixes commands that read a block, one that moves no data and one whose answer
        // comes back in a register, since each must notice the failure.
        for (const int command :
             {SMART_CMD_IDENTIFY, SMART_CMD_READ_VALUES, SMART_CMD_ENABLE_OPERATIONS, SMART_CMD_CHECK_POWER_MODE}) {
            // Each command starts with the same filled buffer, so none can profit from zeros or
            // from what the command before it left.
            memset(data, 0x5A, sizeof data);
            EXPECT_EQ(-1, SmartSatCommandInterface(fd, command, data)) << command;
        }
        close(fd);
        char firmware[8] = "old", serial[20] = "old";
        EXPECT_EQ(-1, SmartFirmAndSerialRead("/dev/sdq", firmware, sizeof firmware, serial, sizeof serial));
        SMART_VALUES values;
        EXPECT_EQ(-1, SmartDataRead("/dev/sdq", &values, nullptr));
    }
    // Each answer shows in different bytes: the first line has SCSI status and driver set, the
    // second only host, the third only driver. Testing one of the three would miss the other
    // failures.
    EXPECT_TRUE(syslog_contains("sat command 0xEC failed: status 0x02, host 0x00, driver 0x08"));
    EXPECT_TRUE(syslog_contains("sat command 0xB0 failed: status 0x00, host 0x07, driver 0x00"));
    EXPECT_TRUE(syslog_contains("sat command 0xE5 failed: status 0x00, host 0x00, driver 0x06"));
}

// Builds an attribute with its raw bytes given lowest first; bytes not given stay zero. The
// defaults for current and worst, 0x64 and 0x63, are chosen to be seen in formats that include
// them. The list must not be longer than the raw field, as the loop does not check.
SMART_ATTRIBUTE attribute(uint8_t id, std::initializer_list<uint8_t> raw, uint8_t current = 0x64, uint8_t worst = 0x63,
                          uint8_t reserved = 0) {
    SMART_ATTRIBUTE a{};
    a.id = id;
    a.current = current;
    a.worst = worst;
    a.reserved = reserved;
    size_t i = 0;
    for (uint8_t b : raw) a.raw[i++] = b;
    return a;
}

TEST(SmartRawValue, ByFormat) {
    // In raw64 the six raw bytes are followed by worst and current, hence the ending 6364.
    // Attribute 5 keeps only its low 16 bits: the bytes 10 27 01 are 0x012710, and 0x2710 is
    // 10000. tempminmax returns the first byte, 38, without the two limits. For attribute 240 the
    // reserved byte lands above the six raw bytes, so 2 becomes 0x02000000000001.
    struct Case {
        SMART_ATTRIBUTE attr;
        const char *format;
        uint64_t value;
        const char *text;
    } cases[] = {
        // 543210wv = 00 01 00 00 00 01 63 64: only the low 32 bits stay for attribute 9
        {attribute(9, {1, 0, 0, 0, 1, 0}), "raw64", 0x00016364, "90980"},
        {attribute(9, {1, 0, 0, 0, 1, 0}), "raw48", 1, "1"},
        {attribute(5, {0x10, 0x27, 0x01, 0, 0, 0}), "raw48", 10000, "10000"},
        {attribute(194, {38, 0, 20, 0, 50, 0}), "tempminmax", 38, "38"},
        {attribute(241, {0x00, 0x10, 0, 0, 0, 0}), "raw48", 4096, "4096"},
        {attribute(240, {1, 0, 0, 0, 0, 0}, 0, 0, 2), "msec24hour32", 0x02000000000001ULL, "562949953421313"},
        // A 64-bit value with its top bit set prints as the value, not as a negative number.
        {attribute(241, {0, 0, 0, 0, 0, 0x80}), "raw64", 0x8000000000006364ULL, "9223372036854801252"},
    };
    for (const Case &c : cases) {
        char text[VELM_SMART_RAW_TEXT_MAX];
        EXPECT_EQ(c.value, VELMSmartAttribRawValueParse(text, &c.attr, c.format)) << int(c.attr.id) << c.format;
        EXPECT_STREQ(c.text, text);
    }
    char text[VELM_SMART_RAW_TEXT_MAX];
    const SMART_ATTRIBUTE a = attribute(1, {0x01, 0x02, 0, 0, 0, 0x80});
    // Without a format the six bytes are read lowest first and uncut, so the top byte 0x80 stays
    // in the value.
    EXPECT_EQ(0x800000000201ULL, VELMSmartAttribRawValueGet(text, &a));
    EXPECT_STREQ("140737488355841", text);
    // The return type is unsigned, so the error is the value with all 64 bits set, which six raw
    // bytes can never produce.
    EXPECT_EQ(static_cast<uint64_t>(-1), VELMSmartAttribRawValueGet(nullptr, &a));
    EXPECT_TRUE(syslog_contains("Invalid input !"));
}

TEST(SmartChecksum, SumOfTheBlock) {
    unsigned char block[512] = {};
    // 0x10 + 0xF0 is 0x100, which leaves 0 in one byte: a block is good when all of its 512 bytes,
    // the checksum included, add up to zero.
    block[0] = 0x10;
    block[511] = 0xF0;
    EXPECT_EQ(0, VELMSmartChecksum512(block));
    block[3] = 1;
    EXPECT_EQ(1, VELMSmartChecksum512(block));
}

}  // namespace
