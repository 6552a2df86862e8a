/*
 * Exercises the partition calls against disk images and fake sfdisk and mdadm programs, checking
 * return values, the exact command lines and the log. A test usually installs the fakes, seeds a
 * disk through table() and then runs the call; RCPartitionConfigs serves both as a subject and to
 * read results back. Primary partitions live in the MBR of the image and logical ones in a state
 * file of the fake, so both have to agree with the listing. The fake's run log grows through a
 * test until it is removed, so exact run lists depend on what came before.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "raid_support.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/storage/partition.h"

using namespace velm::test;
using namespace velm::test::raid;
using Args = std::vector<std::string>;

namespace {

// Counted in sectors of 512 bytes this is 4294967296, one more than 32 bits can hold. What remains
// behind the system partitions, 4285530112, still fits the size field of an MBR entry.
constexpr off_t kDiskSectors = 2LL * 1024 * 1024 * 1024 * 2;  // 2 TiB

// Writes bytes into a disk image at an offset, keeping the rest of the image.
void write_at(const std::string &path, off_t offset, const std::string &bytes) {
    // No truncation, since a partition table is patched in several small writes. The file is
    // created when missing, which lets table() work for a disk that make_disk never made.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// MBR numbers are stored low byte first whatever the host does: 256 becomes 00 01 00 00.
std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A partition table as rows "<n> <start> <size> <id>": partitions 1-4 go into
// the MBR of "/dev/<disk>", logical ones into the fake sfdisk's own state.
void table(const std::string &disk, const std::string &rows, bool signature = true) {
    std::istringstream in(rows);
    std::string logical;
    unsigned n = 0;
    uint64_t start = 0, size = 0;
    std::string id;
    while (in >> n >> start >> size >> id) {
        // Numbers above 4 have no slot in the MBR, so they are gathered as text. Being text, their
        // starts and sizes may exceed 32 bits.
        if (n > 4) {
            logical += std::to_string(n) + " " + std::to_string(start) + " " + std::to_string(size) + " " + id + "\n";
            continue;
        }
        // Of the 16 bytes in an entry the type sits at 4, the start at 8 and the size at 12; the
        // rest stays zero. Start and size are narrowed to 32 bits, so rows 1 to 4 must stay below
        // 2^32.
        std::string entry(16, '\0');
        entry[4] = static_cast<char>(std::stoi(id, nullptr, 16));
        entry.replace(8, 4, le32(static_cast<uint32_t>(start)));
        entry.replace(12, 4, le32(static_cast<uint32_t>(size)));
        // Entry 3, for example, lands at 446 + 32 = 478. Slots without a row keep what they held,
        // so a later call adds to the table or overwrites single entries.
        write_at("/dev/" + disk, 446 + 16 * (n - 1), entry);
    }
    // Passing false leaves the two bytes as they are and erases nothing, so it gives a disk
    // without signature just when the image had none.
    if (signature) write_at("/dev/" + disk, 510, "\x55\xAA");
    // Unlike the MBR slots, the logical partitions are replaced as a whole, down to none when the
    // rows hold no number above 4.
    write_file("/var/lib/fake_sfdisk/" + disk, logical);
}

// The system partitions of layout 7 with RAID. They touch: 256 + 4980480 = 4980736, where the
// second starts, and that one ends at 9175040. A gap of 262144 then puts the data partition at
// 9437184, a number many tests below use.
const char *kRaid7 = "1 256 4980480 fd\n2 4980736 4194304 fd\n";

}  // namespace

TEST(PartitionConfigs, ParsesTheListingLine) {
    install_sfdisk();
    table("sda", "1 256 4980480 fd\n");
    uint64_t start = 0;
    int id = 0;
    // The size is the return value, while start and id come back through the pointers. The id
    // column is hexadecimal. An absent partition gives all bits set, because zero would look like
    // a size.
    EXPECT_EQ(RCPartitionConfigs(1, "/dev/sda", &start, &id), 4980480u);
    EXPECT_EQ(start, 256u);
    EXPECT_EQ(id, 0xfd);
    EXPECT_EQ(RCPartitionConfigs(1, "sda", &start, &id), 4980480u);
    EXPECT_EQ(RCPartitionConfigs(2, "sda", &start, &id), ~0ULL);
    EXPECT_EQ(RCPartitionConfigs(0, "sda", &start, &id), ~0ULL);

    struct Case {
        const char *line;
        uint64_t size;
    } cases[] = {{"/dev/sdb1 63 273104 273042 83 Linux\n", 273042},
                 {"/dev/sdb1\t63\t273104\t273042\t83\tLinux\n", 273042},
                 {"/dev/sdb1 63 273104 273042 83\n", ~0ULL},
                 {"", ~0ULL}};
    for (const auto &c : cases) {
        // The tool is replaced by one that prints the raw line. The columns are device, start,
        // end, size, id and system, and the size agrees with the ends: 273104 - 63 + 1 = 273042.
        // Tabs separate as well as blanks, but a line without the last column is rejected.
        install_fake("/sbin/sfdisk", std::string("printf '") + c.line + "'");
        EXPECT_EQ(RCPartitionConfigs(1, "sdb", &start, &id), c.size) << c.line;
    }
}

TEST(PartitionConfigs, NamesThatAreNoDiskNeverReachTheTool) {
    FakeProgram sfdisk = install_sfdisk();
    for (const char *disk : {"sda;reboot", "../etc/passwd", "-l", "/dev/sda b", ""}) {
        EXPECT_EQ(RCPartitionConfigs(1, disk, nullptr, nullptr), ~0ULL) << disk;
        EXPECT_EQ(VELMPartitionTableAdd(disk), -1) << disk;
        EXPECT_EQ(VELMPartitionClean(disk, 3), -1) << disk;
    }
    // Failing is not enough: a shell character, a climbing path, a leading dash, a blank or an
    // empty name has to be refused before any command starts.
    EXPECT_TRUE(runs(sfdisk).empty());
}

TEST(PartitionLayout, FindByVersionRaidAndBuiltinStorage) {
    write_defaults();
    struct Case {
        // The third number is the index expected from the layout table, with -1 for a pair of
        // version and RAID flag that has no row.
        int version, raid, row;
    } cases[] = {{0, 1, 9}, {7, 0, 5}, {1, 1, 6}, {4, 0, -1}, {3, 1, -1}, {6, 0, 4}};
    for (const auto &c : cases) EXPECT_EQ(VELMPartitionLayoutFind(c.version, c.raid), c.row) << c.version;
    // With this setting version 7 moves to another row, and its RAID form is not available any
    // more.
    write_defaults("support_buildin_storage=\"yes\"\n");
    EXPECT_EQ(VELMPartitionLayoutFind(7, 0), 10);
    EXPECT_EQ(VELMPartitionLayoutFind(7, 1), -1);
}

TEST(PartitionLayout, RecognisesADiskOnlyWithTheMatchingFlags) {
    write_defaults();
    install_sfdisk();
    table("sda", kRaid7);
    table("sdb", "1 63 4980087 83\n2 4980150 1044225 82\n");
    table("sdc", "1 256 4980480 fd\n");
    int version = -1;
    // The ids decide along with the positions: this disk has type fd and matches with the RAID
    // flag alone, while the next one, with 83 and 82, matches without it.
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sda", 1, &version), 1);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sda", 0, &version), 0);
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", 0, &version), 1);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdc", 1, nullptr), 0);
    bool logged = false;
    // The priority matters as well as the text, so the lines are searched one by one. The version
    // pointer may be null, as in the call for /dev/sdc.
    for (const auto &line : syslog_lines())
        logged |= line.priority == LOG_DEBUG && line.text.find("/dev/sdc: dont contain partition [2]") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(VELMPartitionCheckLayout(nullptr, 1, nullptr), 0);

    write_defaults("support_buildin_storage=\"yes\"\n");
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sda", 1, &version), 0);
}

TEST(PartitionLayout, ReadsTheMbrOfTheDiskImage) {
    write_defaults();
    install_sfdisk();
    make_disk("sdb", kDiskSectors);
    // Entries 1-3 of a version-2 RAID disk, little-endian, spelled out byte by
    // byte; partition 3 holds 0xF0000000 sectors from 0x600000.
    std::string sector(512, '\0');
    // The explicit length of 16 is needed because the literal holds zero bytes, at which a plain
    // conversion would stop. 0x4BFD77 is 4980087 and the start 0x3F is 63, the first partition of
    // version 2.
    sector.replace(446, 16, std::string("\0\0\0\0\xFD\0\0\0" "\x3F\0\0\0" "\x77\xFD\x4B\0", 16));
    sector.replace(462, 16, std::string("\0\0\0\0\xFD\0\0\0" "\xB6\xFD\x4B\0" "\x01\xEF\x0F\0", 16));
    // The size has its top bit set, so reading it as a signed 32-bit number would turn it
    // negative.
    sector.replace(478, 16, std::string("\0\0\0\0\x83\0\0\0" "\0\0\x60\0" "\0\0\0\xF0", 16));
    sector[510] = '\x55';
    sector[511] = '\xAA';
    write_at("/dev/sdb", 0, sector);

    int version = 0;
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", 1, &version), 1);
    EXPECT_EQ(version, 2);
    uint64_t start = 0;
    int id = 0;
    EXPECT_EQ(RCPartitionConfigs(3, "sdb", &start, &id), 0xF0000000u);
    EXPECT_EQ(start, 0x600000u);
    EXPECT_EQ(id, 0x83);
    EXPECT_EQ(RCPartitionConfigs(4, "sdb", &start, &id), ~0ULL);
    // Without the signature there is no table to list.
    write_at("/dev/sdb", 510, std::string(2, '\0'));
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sdb", 1, &version), 0);
}

TEST(PartitionLayout, SystemLayoutFromMd0OrTheInternalDisks) {
    write_defaults();
    install_sfdisk();
    install_mdadm();
    // No md0 and no internal disk: the caller's value stays.
    int version = 42;
    EXPECT_EQ(VELMPartitionLayoutGet(&version), 0);
    EXPECT_EQ(version, 42);

    // An internal disk counts only when its data partition serves an array
    // numbered below 100.
    make_dir("/sys/block/sda");
    make_disk("sda", 100);
    table("sda", "1 63 4980087 fd\n2 4980150 4192965 fd\n");
    // The array number is the part of the name after the colon. 101 is out of range, so the disk's
    // own version 6 is passed over and the answer is 7. Once the name says 2, the same disk
    // counts.
    examine("sda3", "        Version : 1.2\n           Name : x:101\n");
    EXPECT_EQ(VELMPartitionLayoutGet(&version), 0);
    EXPECT_EQ(version, 7);
    examine("sda3", "        Version : 1.2\n           Name : x:2\n");
    EXPECT_EQ(VELMPartitionLayoutGet(&version), 0);
    EXPECT_EQ(version, 6);

    // With md0 running its members' disks decide.
    make_dir("/sys/block/md0/md/dev-sdb1");
    table("sdb", "1 63 4980087 fd\n2 4980150 1044225 fd\n");
    EXPECT_EQ(VELMPartitionLayoutGet(&version), 0);
    EXPECT_EQ(version, 2);
}

TEST(PartitionLayout, CommonLayoutOfSeveralDisks) {
    write_defaults();
    install_sfdisk();
    table("sda", kRaid7);
    table("sdb", kRaid7);
    table("sdc", "1 63 4980087 fd\n2 4980150 1044225 fd\n");
    VLIBCSzList *disks = VLIBCSzListAlloc(512);
    int version = 0;
    // An empty list has no common layout and counts as a bad parameter, not as a success with the
    // version untouched.
    EXPECT_EQ(VELMPartitionLayoutGetByDisk(disks, &version), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VLIBCSzListPush(&disks, "/dev/sda");
    VLIBCSzListPush(&disks, "/dev/sdb");
    EXPECT_EQ(VELMPartitionLayoutGetByDisk(disks, &version), 0);
    EXPECT_EQ(version, 7);
    VLIBCSzListPush(&disks, "/dev/sdc");
    // One differing disk spoils the answer. The message gives its version next to the one shared
    // by the disks before it.
    EXPECT_EQ(VELMPartitionLayoutGetByDisk(disks, &version), -1);
    EXPECT_TRUE(syslog_contains(
        "Partition layout is not the same of disk '/dev/sdc' (layout version: 2), last version layout is '7'"));
    VLIBCSzListPush(&disks, "/dev/sdd");
    VLIBCSzListFree(disks);
}

TEST(PartitionCreate, SystemPartitionsThenDataPartition) {
    write_defaults();
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", kDiskSectors);
    int v7 = 7;
    EXPECT_EQ(VELMPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &v7), 0);
    // The system partitions are already there, so asking for both kinds adds just the data
    // partition. With no flag set nothing runs at all, and the list below holds each partition
    // once.
    EXPECT_EQ(VELMPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM | PARTITION_CREATE_DATA, &v7), 0);
    EXPECT_EQ(VELMPartitionCreate("/dev/sda", 0, &v7), 0);
    // The signature goes first, as the new image has no table. -j is the gap before the partition
    // and -z its size, where -1 takes all the space left.
    EXPECT_EQ(runs(sfdisk),
              (std::vector<Args>{
                  {"-M1", "/dev/sda"},
                  {"-N1", "-uS", "-q", "-f", "-j256", "-z4980480", "-tfd", "-F", "/dev/sda"},
                  {"-N2", "-uS", "-q", "-f", "-j0", "-z4194304", "-tfd", "-F", "/dev/sda"},
                  {"-N3", "-uS", "-q", "-f", "-j262144", "-z-1", "-tfd", "-F", "/dev/sda"},
              }));
    uint64_t start = 0;
    int id = 0;
    EXPECT_EQ(RCPartitionConfigs(3, "/dev/sda", &start, &id), kDiskSectors - 9437184);
    EXPECT_EQ(start, 9437184u);
    int version = 0;
    EXPECT_EQ(VELMPartitionCheckLayout("/dev/sda", 1, &version), 1);
    EXPECT_EQ(version, 7);
}

TEST(PartitionCreate, DefaultLayoutAndFailures) {
    write_defaults("", false);
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sdb", kDiskSectors);
    // No md0, no internal disk: the default layout 7 of a model without RAID.
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM, nullptr), 0);
    // Without RAID the positions stay those of layout 7, but the types become 83 and 82 in place
    // of fd.
    EXPECT_EQ(runs(sfdisk).at(1), (Args{"-N1", "-uS", "-q", "-f", "-j256", "-z4980480", "-t83", "-F", "/dev/sdb"}));
    EXPECT_EQ(runs(sfdisk).at(2), (Args{"-N2", "-uS", "-q", "-f", "-j0", "-z4194304", "-t82", "-F", "/dev/sdb"}));
    int v4 = 4;
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_DATA, &v4), -1);
    EXPECT_TRUE(syslog_contains("Failed to get partition layout: version=4"));
    fail_when("sfdisk", "-N2");
    // The system flag alone writes the partitions again even though the first call made them,
    // which is how -N2 comes to run and fail here.
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_SYSTEM, nullptr), -1);
    EXPECT_TRUE(syslog_contains("Failed to [/sbin/sfdisk -N2 -uS -q -f -j0 -z4194304 -t82 -F /dev/sdb], err=1"));
    // This tool dies by a signal and never returns an exit code, and that has to count as a
    // failure too.
    install_fake("/sbin/sfdisk", "kill -9 $$");
    EXPECT_EQ(VELMPartitionCreate("/dev/sdb", PARTITION_CREATE_DATA, nullptr), -1);
}

TEST(PartitionLogical, ExtendedThenLogicalPartitionsInARow) {
    write_defaults();
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", kDiskSectors);
    int v7 = 7;
    ASSERT_EQ(VELMPartitionCreate("/dev/sda", PARTITION_CREATE_SYSTEM, &v7), 0);
    // A small data partition takes slot 3, the slot the extended partition needs, so the first
    // logical partition has to clear it away.
    table("sda", std::string(kRaid7) + "3 9437184 1000 fd\n");
    // Dropping the log makes the indexes below start at the first command of the logical call.
    remove_path(sfdisk.log);

    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 5, 1000000, 0xfd), 0);
    const uint64_t remaining = kDiskSectors - 9437184;
    // The size is rounded down to a multiple of 16065 and then of 32. From 4285530112 this gives
    // 4285515465 and then 4285515456.
    const uint64_t extended = remaining / 16065 * 16065 / 32 * 32;
    auto all = runs(sfdisk);
    ASSERT_EQ(all.size(), 5u);
    // The order matters: the old partitions go before the extended one takes slot 3, and that one
    // must exist before a logical partition can lie in it. Partition 5 starts 16096 sectors
    // inside, at 9453280.
    EXPECT_EQ(all[0], (Args{"--fast-delete", "3:128", "/dev/sda"}));
    EXPECT_EQ(all[1], (Args{"-M1", "/dev/sda"}));
    EXPECT_EQ(all[2], (Args{"-N3", "-E", "-uS", "-q", "-f", "-j262144", "-z" + std::to_string(extended), "-tf", "-F",
                            "/dev/sda"}));
    EXPECT_EQ(all[3], (Args{"-l", "-uS", "-N3", "/dev/sda"}));
    EXPECT_EQ(all[4], (Args{"-N5", "-uS", "-q", "-f", "-o" + std::to_string(9437184 + 16096), "-z1000000", "-tfd",
                            "-F", "/dev/sda"}));

    // A size of 0 asks for the rest and is passed on as -1. The start follows partition 5 with the
    // same 16096 between them: 9453280 + 1000000 + 16096 = 10469376.
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 6, 0, 0xfd), 0);
    EXPECT_EQ(runs(sfdisk).back().at(5), "-z-1");
    uint64_t start = 0;
    uint64_t size = RCPartitionConfigs(6, "/dev/sda", &start, nullptr);
    EXPECT_EQ(start, 9437184u + 16096 + 1000000 + 16096);
    // The rest of the extended partition, which the logical ones live in.
    EXPECT_EQ(size, 9437184 + extended - start);
}

TEST(PartitionLogical, GuidTableAndRefusals) {
    write_defaults();
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", kDiskSectors);
    // The fake keeps MBR entries only: a protective entry 4 beside the
    // system partitions makes the GUID kind.
    table("sda", std::string(kRaid7) + "4 1 1 ee\n");
    int v7 = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 5, 0, 0xfd), 0);
    Args last = runs(sfdisk).back();
    // With a GUID table the start is reckoned from the end of partition 2, since no extended
    // partition is involved: 9175040 + 262144 + 16096 = 9453280.
    EXPECT_EQ(last.at(4), "-o" + std::to_string(4980736 + 16096 + 262144 + 4194304));

    // Logical numbers begin at 5, and the layout must be given. Number 9 fails because its start
    // depends on the end of partition 8, which does not exist.
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 4, 0, 0xfd), -1);
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sda", nullptr, 5, 0, 0xfd), -1);
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 9, 0, 0xfd), -1);
    EXPECT_TRUE(syslog_contains("Failed to RCPartitionConfigs: 8"));

    // A disk without any table is refused.
    make_disk("sdb", kDiskSectors);
    table("sdb", kRaid7, false);
    // A tool that succeeds without doing anything leaves the disk without a signature, so the
    // table is still kind 1 when it is looked at.
    install_fake("/sbin/sfdisk", "exit 0");
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sdb", &v7, 5, 0, 0xfd), -1);
    EXPECT_TRUE(syslog_contains("bad partition type: 1"));
}

// Data partitions beyond 2 TiB (a GUID table): starts and sizes above 32
// bits are read, added and passed on whole.
TEST(PartitionLogical, SectorsBeyondThirtyTwoBitsStayWhole) {
    write_defaults();
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", 1LL << 35);  // 16 TiB
    // Partition 5 starts at 2^32 + 16096 and is 3 TiB long. Cut to 32 bits, the start would shrink
    // to 16096, so a narrow variable anywhere on the way would show.
    table("sda", std::string(kRaid7) + "4 1 1 ee\n5 4294983392 6442450944 8e\n");
    uint64_t start = 0;
    int id = 0;
    EXPECT_EQ(RCPartitionConfigs(5, "sda", &start, &id), 6442450944ULL);
    EXPECT_EQ(start, 4294983392ULL);
    EXPECT_EQ(id, 0x8e);

    int v7 = 7;
    ASSERT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 6, 5000000000ULL, 0xfd), 0);
    // Comes to 10737450432, and the wanted size also lies above 2^32, so the command line has to
    // carry two wide numbers.
    const uint64_t sixth = 4294983392ULL + 6442450944ULL + 16096;
    EXPECT_EQ(runs(sfdisk).back(),
              (Args{"-N6", "-uS", "-q", "-f", "-o" + std::to_string(sixth), "-z5000000000", "-tfd", "-F", "/dev/sda"}));
    EXPECT_EQ(RCPartitionConfigs(6, "/dev/sda", &start, &id), 5000000000ULL);
    EXPECT_EQ(start, sixth);
    EXPECT_EQ(id, 0xfd);
}

TEST(PartitionLogical, FailedRunIsTriedOnceMore) {
    write_defaults();
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", kDiskSectors);
    table("sda", std::string(kRaid7) + "3 9437184 1000 fd\n5 9453280 1000 fd\n");
    fail_when("sfdisk", "-N6");
    int v7 = 7;
    EXPECT_EQ(VELMPartitionLogicalCreate("/dev/sda", &v7, 6, 0, 0xfd), -1);
    int tries = 0;
    // The exact count matters: one try would mean no repeat, and more than two would mean it goes
    // on after the second failure.
    for (const auto &a : runs(sfdisk)) tries += a.at(0) == "-N6";
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(exists("/var/log/partition"));
}

TEST(PartitionTable, KindFromSectorZero) {
    // The entry is the offset of a type byte: 450 belongs to the first slot, 466 to the second and
    // 498 to the fourth, so a protective entry is found beyond slot 1. Without the signature the
    // type bytes do not count and the kind stays 1.
    struct Case {
        const char *name;
        bool signature;
        int entry;
        int kind;
    } cases[] = {{"no signature", false, 450, 1},
                 {"entries without signature", false, 466, 1},
                 {"ms-dos", true, -1, 2},
                 {"protective entry", true, 498, 3}};
    for (const auto &c : cases) {
        std::string sector(512, '\0');
        if (c.entry >= 0) sector[c.entry] = '\xEE';
        if (c.signature) {
            sector[510] = '\x55';
            sector[511] = '\xAA';
        }
        write_file("/dev/sdx", sector);
        int kind = 0;
        EXPECT_EQ(VELMPartitionTableTypeGet("/dev/sdx", &kind), 0) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int kind = 0;
    EXPECT_EQ(VELMPartitionTableTypeGet("/dev/sdy", &kind), -1);
    EXPECT_EQ(VELMPartitionTableTypeGet(nullptr, &kind), -1);
}

TEST(PartitionTable, SignatureAddedEntriesKept) {
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", 1000);
    table("sda", kRaid7);
    // Writing the signature must leave the entries alone; the second partition is read back
    // afterwards to show it.
    EXPECT_EQ(VELMPartitionTableAdd("/dev/sda"), 0);
    int kind = 0;
    EXPECT_EQ(VELMPartitionTableTypeGet("/dev/sda", &kind), 0);
    EXPECT_EQ(kind, 2);
    uint64_t start = 0;
    EXPECT_EQ(RCPartitionConfigs(2, "sda", &start, nullptr), 4194304u);
    EXPECT_EQ(start, 4980736u);
    EXPECT_EQ(VELMPartitionTableAdd("/dev/sdq"), -1);
    EXPECT_TRUE(syslog_contains("Failed to add ms-dos signature to /dev/sdq, err=1"));
}

TEST(PartitionExec, CreateAndDeleteOnePartition) {
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", 2 * 1024 * 1024);  // small enough that partition 2 after the rest still fits an MBR entry
    // The members are number, type, gap and size. Size 0 again stands for the rest, so the first
    // run gets -z-1, while the second passes its 2048 on.
    PARTITION_EXEC_PARAM first{1, 0xfd, 256, 0};
    PARTITION_EXEC_PARAM second{2, 0x83, 0, 2048};
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, "/dev/sda", &first), 0);
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, "/dev/sda", &second), 0);
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_DELETE, "/dev/sda", &second), 0);
    // An unknown action is accepted and does nothing: the list below has no run for it.
    EXPECT_EQ(VELMPartitionExec(7, "/dev/sda", &second), 0);
    EXPECT_EQ(runs(sfdisk), (std::vector<Args>{
                                {"-M1", "/dev/sda"},
                                {"-N1", "-uS", "-q", "-f", "-j256", "-z-1", "-tfd", "-F", "/dev/sda"},
                                {"-N2", "-uS", "-q", "-f", "-j0", "-z2048", "-t83", "-F", "/dev/sda"},
                                {"-N2", "-q", "-f", "--no-reread", "-o0", "-z0", "-t0", "-F", "-D", "/dev/sda"},
                            }));
    EXPECT_TRUE(exists("/tmp/partition.sda"));
    EXPECT_TRUE(exists("/tmp/partition_create.sda"));
    // The full device path is required here, unlike in RCPartitionConfigs, which takes the bare
    // name as well.
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, "sda", &second), -1);
    EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, "/dev/sda", nullptr), -1);

    // The output file is no way to write through a planted link, nor
    // through another user's file made there first: either gives way to
    // root's own output file, and the partition is made.
    write_file("/etc/keep", "keep\n");
    make_disk("sdb", kDiskSectors);
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "another user's file");
        remove_path("/tmp/partition.sdb");
        if (link) {
            ASSERT_EQ(symlink("/etc/keep", "/tmp/partition.sdb"), 0);
        } else {
            write_file("/tmp/partition.sdb", "mine\n", 0644, 1000);
        }
        EXPECT_EQ(VELMPartitionExec(PARTITION_EXEC_CREATE, "/dev/sdb", &second), 0);
        EXPECT_EQ(read_file("/etc/keep"), "keep\n");
        struct stat st {};
        // lstat looks at the name itself. With stat a link left in place would be followed to
        // /etc/keep and pass as a regular file.
        ASSERT_EQ(lstat("/tmp/partition.sdb", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0);
        EXPECT_NE(read_file("/tmp/partition.sdb"), "mine\n");
    }
}

TEST(PartitionClean, DeletesByModeAndWritesTheSignature) {
    FakeProgram sfdisk = install_sfdisk();
    make_disk("sda", 1000);
    // Mode 3 deletes every partition, 2 those from number 3 on, 1 the two system partitions and 0
    // none. The signature is written in all four.
    struct Case {
        int mode;
        std::vector<Args> wanted;
    } cases[] = {
        {3, {{"--fast-delete", "-1", "/dev/sda"}, {"-M1", "/dev/sda"}}},
        {2, {{"--fast-delete", "3:128", "/dev/sda"}, {"-M1", "/dev/sda"}}},
        {1, {{"--fast-delete", "1:2", "/dev/sda"}, {"-M1", "/dev/sda"}}},
        {0, {{"-M1", "/dev/sda"}}},
    };
    for (const auto &c : cases) {
        remove_path(sfdisk.log);
        EXPECT_EQ(VELMPartitionClean("/dev/sda", c.mode), 0) << c.mode;
        EXPECT_EQ(runs(sfdisk), c.wanted) << c.mode;
    }
    // A failed delete is logged and does not fail the call, so callers learn of it from the log
    // and not from the result.
    fail_when("sfdisk", "--fast-delete");
    EXPECT_EQ(VELMPartitionClean("/dev/sda", 3), 0);
    EXPECT_TRUE(syslog_contains("Failed to do '/sbin/sfdisk --fast-delete -1 /dev/sda'"));
    EXPECT_EQ(VELMPartitionClean(nullptr, 3), -1);
}

TEST(PartitionClean, ZeroSuperblockOfOnePartition) {
    FakeProgram mdadm = install_mdadm();
    // The partition device is made by putting the number behind the disk name. Numbers start at 1,
    // so 0 is refused.
    EXPECT_EQ(VELMPartitionZeroSuperblock("/dev/sdb", 3), 0);
    EXPECT_EQ(runs(mdadm), (std::vector<Args>{{"--zero-superblock", "/dev/sdb3"}}));
    EXPECT_EQ(VELMPartitionZeroSuperblock("/dev/sdb", 0), -1);
    fail_when("mdadm", "--zero-superblock");
    EXPECT_EQ(VELMPartitionZeroSuperblock("sdb", 5), -1);
}
