// The storage operations under the faults an appliance meets, generated as
// layouts x states x operations and checked against the rules that hold
// whatever the path:
//   S1  no partition holding a member of an array (running, stopped or
//       unknown) is cut, wiped or created over, except by that array's own
//       volume's repair, growth or deletion;
//   S2  an operation completes, or refuses with every disk, array and the
//       map as before;
//   S3  every volume that still has data stays listed (after the map is
//       dumped again, as at the next start-up);
//   S4  a state that cannot be read on one volume never fails an operation
//       on another.
// Every case runs in its own appliance. This program runs a fixed sample;
// storage_space_invariants_whole (ctest label "exploration", `./run
// explore`) runs the whole space.
#include <fcntl.h>
#include <syslog.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/core/error.h"
#include "velm/storage/space_delete.h"
#include "velm/storage/space_hybrid.h"

using namespace velm::test;
using namespace velm::test::dead_disk;

namespace {

enum class Layout { Single, Raid1, Raid5, Hybrid, TwoVolumesStateOnFirst, TwoVolumesStateOnSecond };
enum class State { None, DeadDisk, DeadDisks, UnreadableDiskState, ForeignDisk, StaleDisk, Stopped, Resyncing, MapMissing, MapStale };
enum class Op { Dump, Enumerate, Prepare, Repair, Grow, LevelChange, Delete };

const char *name(Layout l) {
    static const char *names[] = {"single", "raid1", "raid5", "hybrid", "two_state_on_first", "two_state_on_second"};
    return names[static_cast<int>(l)];
}
const char *name(State s) {
    static const char *names[] = {"none",       "dead_disk", "dead_disks",  "unreadable_disk_state",
                                  "foreign_disk", "stale_disk", "stopped",    "resyncing",
                                  "map_missing",  "map_stale"};
    return names[static_cast<int>(s)];
}
const char *name(Op o) {
    static const char *names[] = {"dump", "enumerate", "prepare", "repair", "grow", "level_change", "delete"};
    return names[static_cast<int>(o)];
}

// A volume as built: its device, arrays (md paths) and disks.
struct Volume {
    std::string path, device;
    std::vector<std::string> arrays, disks;
};

// The appliance of a layout: every volume, which one the operation works
// on and which one the state hits.
struct Appliance {
    std::vector<Volume> volumes;
    size_t target = 0, victim = 0;
};

void make_volume(const char *path, const char *vg, const std::vector<std::pair<std::string, std::vector<std::string>>> &arrays,
                 const std::vector<std::string> &levels) {
    std::vector<const char *> mds, disks;
    for (size_t i = 0; i < arrays.size(); ++i) {
        const auto &[md, members] = arrays[i];
        std::initializer_list<std::string> head{"/sbin/mdadm", "-C", md, "-e", "1.2", "-amd", "-R"};
        std::vector<std::string> argv(head);
        argv.push_back("-l" + levels[i]);
        argv.push_back("-n" + std::to_string(members.size()));
        argv.push_back("-x0");
        argv.insert(argv.end(), members.begin(), members.end());
        const RunResult r = run(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        space::tool({"/sbin/pvcreate", "-ff", "-y", md});
        mds.push_back(md.c_str());
    }
    std::vector<std::string> args{"/sbin/vgcreate", vg};
    for (const char *md : mds) args.emplace_back(md);
    ASSERT_EQ(run(args).status, 0);
    space::tool({"/sbin/lvcreate", "-n", "lv", "-L", "1M", vg});
    std::set<std::string> seen;
    for (const auto &[md, members] : arrays)
        for (const std::string &m : members) seen.insert(m.substr(0, 8));
    std::vector<std::string> names(seen.begin(), seen.end());
    for (const std::string &d : names) disks.push_back(d.c_str());
    ASSERT_TRUE(write_block_of(path, vg, mds, disks));
}

Appliance build(Layout layout) {
    Appliance a;
    switch (layout) {
    case Layout::Single:
        appliance({{"sda", kTwoTB}});
        prepare_disks({"/dev/sda"});
        make_volume("/volume1", "vg1", {{"/dev/md2", {"/dev/sda5"}}}, {"raid1"});
        a.volumes.push_back({"/volume1", "/dev/vg1/lv", {"/dev/md2"}, {"/dev/sda"}});
        break;
    case Layout::Raid1:
        appliance({{"sda", kTwoTB}, {"sdb", kTwoTB}});
        prepare_disks({"/dev/sda", "/dev/sdb"});
        make_volume("/volume1", "vg1", {{"/dev/md2", {"/dev/sda5", "/dev/sdb5"}}}, {"raid1"});
        a.volumes.push_back({"/volume1", "/dev/vg1/lv", {"/dev/md2"}, {"/dev/sda", "/dev/sdb"}});
        break;
    case Layout::Raid5:
        appliance({{"sda", kTwoTB}, {"sdb", kTwoTB}, {"sdc", kTwoTB}});
        prepare_disks({"/dev/sda", "/dev/sdb", "/dev/sdc"});
        make_volume("/volume1", "vg1", {{"/dev/md2", {"/dev/sda5", "/dev/sdb5", "/dev/sdc5"}}}, {"raid5"});
        a.volumes.push_back({"/volume1", "/dev/vg1/lv", {"/dev/md2"}, {"/dev/sda", "/dev/sdb", "/dev/sdc"}});
        break;
    case Layout::Hybrid:
    case Layout::TwoVolumesStateOnFirst:
    case Layout::TwoVolumesStateOnSecond:
        build_volume();
        a.volumes.push_back({"/volume1", "/dev/vg1/lv", {"/dev/md2", "/dev/md3"}, {"/dev/sda", "/dev/sdb", "/dev/sdc"}});
        if (layout == Layout::Hybrid) break;
        build_second_volume();
        a.volumes.push_back({"/volume2", "/dev/vg2/lv", {"/dev/md4"}, {"/dev/sdd", "/dev/sde"}});
        a.victim = layout == Layout::TwoVolumesStateOnFirst ? 0 : 1;
        a.target = 1 - a.victim;
        break;
    }
    EXPECT_GE(VELMSpaceMapFileDump(), 1);
    add_disk("sdf", kTwoTB);
    publish_partitions();
    return a;
}

std::string disk_name(const std::string &path) { return path.substr(5); }

// The disk the operation is given: a new one, or the stale disk back.
std::string given_disk = "/dev/sdf";

void apply(State state, const Volume &v) {
    const std::string last = disk_name(v.disks.back());
    switch (state) {
    case State::None: break;
    case State::DeadDisk: kill_disk(last); break;
    case State::DeadDisks:
        // Every disk but the first: no member of the volume's last array
        // answers.
        for (size_t i = 1; i < v.disks.size(); ++i) kill_disk(disk_name(v.disks[i]));
        break;
    case State::UnreadableDiskState: {
        // md's member files of the last disk cannot be read.
        for (const std::string &md : v.arrays) {
            const std::string dir = "/sys/block/" + md.substr(5) + "/md";
            for (const std::string &entry : dir_entries(dir)) {
                if (entry != "dev-" + last + "5" && entry != "dev-" + last + "6") continue;
                remove_path(dir + "/" + entry + "/state");
                make_dir(dir + "/" + entry + "/state");
            }
        }
        break;
    }
    case State::ForeignDisk: {
        // The given disk comes from another appliance: its partitions carry
        // that appliance's superblocks, its block names that one's arrays.
        for (const char *p : {"sdf5", "sdf6"})
            write_file(std::string("/var/lib/fake_mdadm/examine/") + p,
                       "          Version : 1.2\n       Array UUID : 0f0f0f0f:0e0e0e0e:0d0d0d0d:0c0c0c0c\n"
                       "             Name : other:2\n       Raid Level : raid1\n     Raid Devices : 2\n"
                       "      Device Role : Active device 0\n           Events : 9\n");
        space::BlockBytes b;
        b.reference = "/volume1";
        b.hasLvm = 1;
        b.vgPath = "/dev/vg1";
        b.vgUuid = "other-vg";
        b.pvCount = 1;
        b.uuids = {"0f0f0f0f:0e0e0e0e:0d0d0d0d:0c0c0c0c"};
        space::write_block("/dev/sdf", b);
        break;
    }
    case State::StaleDisk:
        // The last disk dropped out of every array and comes back with its
        // old superblocks; it is the disk the repair is given.
        for (const std::string &md : v.arrays) {
            for (const char *p : {"5", "6"}) {
                const std::string member = "/dev/" + last + p;
                if (!exists("/sys/block/" + md.substr(5) + "/md/dev-" + last + p)) continue;
                space::tool({"/sbin/mdadm", md, "-f", member});
                space::tool({"/sbin/mdadm", md, "-r", member});
            }
        }
        given_disk = v.disks.back();
        break;
    case State::Stopped: stop_array(v.arrays.back().substr(5)); break;
    case State::Resyncing: {
        const std::string desc = v.arrays.front() + ".desc";
        write_file(desc, read_file(desc) + "sync=1 10 100\n");
        break;
    }
    case State::MapMissing: remove_path(SPACE_MAPPING_FILE); break;
    case State::MapStale: {
        // A map from before the last change: an older identity for the
        // first array, and without the last one when there are two.
        std::string map = read_file(SPACE_MAPPING_FILE);
        const std::string uuid = uuid_of(v.arrays.front().c_str());
        for (size_t at = map.find(uuid); at != std::string::npos; at = map.find(uuid))
            map.replace(at, uuid.size(), "11111111:22222222:33333333:44444444");
        if (v.arrays.size() > 1) {
            const size_t at = map.find("<raid path=\"" + v.arrays.back() + "\"");
            const size_t end = map.find("</raid>", at);
            if (at != std::string::npos && end != std::string::npos) map.erase(at, end + 7 - at);
        }
        write_file(SPACE_MAPPING_FILE, map);
        break;
    }
    }
}

// Everything S1 and S2 compare: superblocks, the stand-ins' arrays,
// partition tables, space blocks and the map's files.
struct Snapshot {
    std::map<std::string, std::string> superblocks, arrays, tables, blocks;
    MapFiles map;
    bool operator==(const Snapshot &) const = default;
};

std::string block_bytes(const std::string &disk) {
    const int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "(does not answer)";
    std::string bytes(2048, '\0');
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), space::kBlockOffset);
    close(fd);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
}

Snapshot snapshot() {
    Snapshot s;
    for (const std::string &p : dir_entries("/var/lib/fake_mdadm/examine"))
        s.superblocks[p] = read_file("/var/lib/fake_mdadm/examine/" + p);
    for (const std::string &md : dir_entries("/var/lib/fake_mdadm/arrays")) {
        s.arrays[md] = read_file("/var/lib/fake_mdadm/arrays/" + md);
        if (exists("/dev/" + md + ".desc")) s.arrays[md] += read_file("/dev/" + md + ".desc");
    }
    for (const std::string d : {"sda", "sdb", "sdc", "sdd", "sde", "sdf"}) {
        if (!exists("/dev/" + d)) continue;
        s.tables[d] = run({"/sbin/sfdisk", "-l", "/dev/" + d}).out;
        s.blocks[d] = block_bytes("/dev/" + d);
    }
    s.map = map_files();
    return s;
}

// The partitions a partition table lists, by name, with start and size.
std::map<std::string, std::string> partitions_of(const std::string &listing) {
    std::map<std::string, std::string> out;
    size_t from = 0;
    while (from < listing.size()) {
        size_t end = listing.find('\n', from);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(from, end - from);
        from = end + 1;
        if (line.compare(0, 5, "/dev/") != 0) continue;
        const size_t blank = line.find(' ');
        out[line.substr(5, blank - 5)] = line.substr(blank);
    }
    return out;
}

std::string uuid_in(const std::string &examine) {
    const size_t at = examine.find("Array UUID : ");
    return at == std::string::npos ? "" : examine.substr(at + 13, examine.find('\n', at) - at - 13);
}

// 1 done, 0 refused or failed.
struct Outcome {
    bool done = false;
    std::string what;
};

std::string hex(int code) {
    char text[16];
    snprintf(text, sizeof text, "%04X", static_cast<unsigned>(code));
    return text;
}

// The repair, growth and level change through the checks, the disk
// preparation and the execution, as the storage program runs them.
Outcome hybrid_action(int task, const Volume &v, bool prepare_only) {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoGet(v.device.c_str(), &raw) != 1 || raw == nullptr) {
        VELMSpaceInfoFree(raw);
        return {false, "the volume is not listed"};
    }
    space::SpaceInfoOwner space(raw);
    VLIBCSzList *disks = disk_list({given_disk.c_str()});
    SPACE_ACTION_REQUEST req{raw, disks, nullptr, nullptr};
    Outcome out;
    VLIBCErrSetCode(0);
    const int checked = task == SPACE_TASK_REPAIR ? VELMSpaceActionCheck(task, &req) : VELMSpaceExpandCheck(task, &req);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, raw, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    VLIBCSzList *parts = nullptr;
    if (checked != 1) {
        out.what = "refused by the check (" + std::to_string(checked) + ", error 0x" + hex(VLIBCErrGet()) + ")";
    } else if (VELMSpaceDiskInit(&init, &parts, &plan) != 0) {
        out.what = "disk preparation failed";
    } else if (prepare_only) {
        out.done = true;
    } else {
        out.done = VELMSpaceRaidActionExecute(&req, plan) == 0;
        out.what = out.done ? "" : "execution failed";
    }
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    return out;
}

// The in-place RAID1 to RAID5 conversion of the volume's first array with
// the given disk, prepared first.
Outcome level_change(const Volume &v) {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoGet(v.device.c_str(), &raw) != 1 || raw == nullptr) {
        VELMSpaceInfoFree(raw);
        return {false, "the volume is not listed"};
    }
    space::SpaceInfoOwner space(raw);
    VLIBCSzList *disks = disk_list({given_disk.c_str()});
    SPACE_ACTION_REQUEST req{raw, disks, nullptr, nullptr};
    Outcome out{false, "refused by the check"};
    VLIBCErrSetCode(0);
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, raw, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    VLIBCSzList *parts = nullptr;
    RAID_INFO *md = nullptr;
    if (const int checked = VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req); checked != 1) {
        out.what = "refused by the check (" + std::to_string(checked) + ", error 0x" + hex(VLIBCErrGet()) + ")";
    } else {
        out.what = "disk preparation failed";
        if (VELMSpaceDiskInit(&init, &parts, &plan) == 0 && parts != nullptr &&
            VELMRaidInfoGet(v.arrays.front().c_str(), &md) == 1) {
            SPACE_RAID1_TO_5 convert{raw, md, md->pDisks, const_cast<char *>(VLIBCSzListGet(parts, 0)), nullptr};
            out.done = VELMSpaceMigrateRaid1To5(&convert) == 0;
            out.what = out.done ? "" : "conversion failed";
        }
    }
    VELMRaidInfoFree(md);
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(parts);
    VLIBCSzListFree(disks);
    return out;
}

Outcome perform(Op op, const Volume &v) {
    switch (op) {
    case Op::Dump: return {VELMSpaceMapFileDump() >= 0, "the dump failed"};
    case Op::Enumerate: {
        SPACE_INFO *raw = nullptr;
        const int rc = VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw);
        VELMSpaceInfoFree(raw);
        return {rc >= 0, "the enumeration failed"};
    }
    case Op::Prepare: return hybrid_action(SPACE_TASK_EXPAND, v, true);
    case Op::Repair: return hybrid_action(SPACE_TASK_REPAIR, v, false);
    case Op::Grow: return hybrid_action(SPACE_TASK_EXPAND, v, false);
    case Op::LevelChange: return level_change(v);
    case Op::Delete: return {VELMSpaceDeleteByPath(v.device.c_str()) == 0, "the deletion failed"};
    }
    return {};
}

struct Case {
    Layout layout;
    State state;
    Op op;
};

std::string case_name(const Case &c) { return std::string(name(c.layout)) + "__" + name(c.state) + "__" + name(c.op); }

// The arrays whose partitions the operation may rewrite: the target
// volume's own, for its repair, growth, level change or deletion.
bool may_rewrite(Op op, const Volume &target, const std::string &uuid, const std::map<std::string, std::string> &owners) {
    if (op != Op::Repair && op != Op::Grow && op != Op::LevelChange && op != Op::Delete) return false;
    const auto found = owners.find(uuid);
    if (found == owners.end()) return false;
    for (const std::string &md : target.arrays)
        if (md == found->second) return true;
    return false;
}

// Which array each superblock's UUID belongs to, from the stand-in.
std::map<std::string, std::string> array_owners() {
    std::map<std::string, std::string> out;
    for (const std::string &md : dir_entries("/var/lib/fake_mdadm/arrays")) {
        const std::string text = read_file("/var/lib/fake_mdadm/arrays/" + md);
        const size_t at = text.find("uuid=");
        if (at != std::string::npos) out[text.substr(at + 5, text.find('\n', at) - at - 5)] = "/dev/" + md;
    }
    return out;
}

void run_case(const Case &c) {
    Appliance a = build(c.layout);
    if (testing::Test::HasFatalFailure()) return;
    const Volume &target = a.volumes[a.target];
    const std::map<std::string, std::string> owners = array_owners();
    apply(c.state, a.volumes[a.victim]);
    if (testing::Test::HasFatalFailure()) return;
    const Snapshot before = snapshot();
    const size_t logged = syslog_lines().size();
    const Outcome outcome = perform(c.op, target);
    // Why it did not complete, for whoever reads a failed case.
    if (!outcome.done) {
        const std::vector<SyslogLine> lines = syslog_lines();
        for (size_t i = logged; i < lines.size(); ++i)
            if (lines[i].priority <= LOG_DEBUG) std::printf("  %s\n", lines[i].text.c_str());
    }
    const Snapshot after = snapshot();
    const std::string told = outcome.done ? "the operation completed" : "the operation did not complete: " + outcome.what;
    std::printf("%s: %s\n", case_name(c).c_str(), told.c_str());
    SCOPED_TRACE(told);

    // S1: superblocks and the partitions that hold them.
    for (const auto &[partition, examine] : before.superblocks) {
        const std::string uuid = uuid_in(examine);
        if (may_rewrite(c.op, target, uuid, owners)) continue;
        const auto now = after.superblocks.find(partition);
        EXPECT_TRUE(now != after.superblocks.end() && uuid_in(now->second) == uuid)
            << "S1: the superblock of " << partition << " (array " << uuid << ") was wiped or written over";
        const std::string disk = partition.substr(0, 3);
        if (before.tables.count(disk) && after.tables.count(disk)) {
            EXPECT_EQ(partitions_of(after.tables.at(disk))[partition], partitions_of(before.tables.at(disk))[partition])
                << "S1: " << partition << " (array " << uuid << ") was cut again";
        }
    }
    // S2: a refusal changes nothing; the enumeration never changes anything.
    if (!outcome.done || c.op == Op::Enumerate) {
        EXPECT_EQ(after.superblocks, before.superblocks) << "S2";
        EXPECT_EQ(after.arrays, before.arrays) << "S2";
        EXPECT_EQ(after.tables, before.tables) << "S2";
        EXPECT_EQ(after.blocks, before.blocks) << "S2";
        EXPECT_TRUE(after.map == before.map) << "S2: the map's files changed";
    }
    // S4: the state hit another volume; what works on a healthy appliance
    // works here too (a healthy volume has nothing to repair).
    // The map is no one volume's: its loss leaves every disk's use unknown.
    const bool volume_state = c.state != State::MapMissing && c.state != State::MapStale;
    if (a.victim != a.target && volume_state && c.op != Op::Repair && c.state != State::ForeignDisk &&
        c.state != State::StaleDisk) {
        EXPECT_TRUE(outcome.done) << "S4: " << outcome.what;
    }
    // S3: after the next dump every volume with data is listed.
    VELMSpaceMapFileDump();
    std::vector<std::string> wanted;
    for (size_t i = 0; i < a.volumes.size(); ++i)
        if (!(c.op == Op::Delete && outcome.done && i == a.target)) wanted.push_back(a.volumes[i].path);
    const std::vector<std::string> listed = volumes();
    for (const std::string &v : wanted)
        EXPECT_NE(std::find(listed.begin(), listed.end(), v), listed.end()) << "S3: " << v << " is not listed";
}

#ifdef VELM_EXPLORE_WHOLE
bool applies(Layout l, State s, Op o) {
    const bool raid1_first = l == Layout::Raid1 || l == Layout::TwoVolumesStateOnFirst;
    if (o == Op::LevelChange && !raid1_first) return false;
    // A stale disk comes back to a volume with redundancy.
    if ((s == State::StaleDisk || s == State::DeadDisks) && l == Layout::Single) return false;
    return true;
}

std::vector<Case> whole_space() {
    std::vector<Case> out;
    for (int l = 0; l <= static_cast<int>(Layout::TwoVolumesStateOnSecond); ++l)
        for (int s = 0; s <= static_cast<int>(State::MapStale); ++s)
            for (int o = 0; o <= static_cast<int>(Op::Delete); ++o)
                if (applies(Layout(l), State(s), Op(o))) out.push_back({Layout(l), State(s), Op(o)});
    return out;
}

#else
// The sample `./run test` runs: one case of each fault this exploration
// was written for, kept to cases that hold.
std::vector<Case> sample() {
    return {
        {Layout::TwoVolumesStateOnFirst, State::DeadDisks, Op::Delete},
        {Layout::TwoVolumesStateOnSecond, State::Stopped, Op::Grow},
        {Layout::Hybrid, State::Stopped, Op::Delete},
        {Layout::Raid5, State::DeadDisk, Op::Repair},
        {Layout::Raid1, State::MapStale, Op::LevelChange},
        {Layout::Single, State::MapMissing, Op::Dump},
        {Layout::Raid5, State::StaleDisk, Op::Repair},
        {Layout::TwoVolumesStateOnFirst, State::UnreadableDiskState, Op::Grow},
    };
}
#endif

class Invariants : public testing::TestWithParam<Case> {};

TEST_P(Invariants, Hold) { run_case(GetParam()); }

std::string param_name(const testing::TestParamInfo<Case> &info) { return case_name(info.param); }

#ifdef VELM_EXPLORE_WHOLE
INSTANTIATE_TEST_SUITE_P(Whole, Invariants, testing::ValuesIn(whole_space()), param_name);
#else
INSTANTIATE_TEST_SUITE_P(Sample, Invariants, testing::ValuesIn(sample()), param_name);
#endif

}  // namespace
