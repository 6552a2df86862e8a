// The hybrid-space scenario run by `velm-sim run sim/scenarios/hybrid/root --
// /.sandbox/build/sim/hybrid-scenario`: a redundancy-1 hybrid volume on
// disks of 1, 2 and 2 TB (sparse files), prepared through the fake sfdisk,
// built with the stateful mdadm and LVM stand-ins, listed and mounted; then
// a fourth 2 TB disk is checked, planned and added. Prints each step and
// ends with status 0 only when the outcome holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "velm/core/error.h"
#include "velm/storage/partition.h"
#include "velm/storage/space_block.h"
#include "velm/storage/space_hybrid.h"
#include "velm/storage/volume_mount.h"

namespace {

// Runs the storage library end to end on simulated disks, each step resting on the files, arrays
// and blocks that the steps before it left behind, so their order is fixed. The helpers create
// disks, build and join string lists, and print plans, partition tables and spaces, while main
// holds the sequence and the expected values. A failed step is counted here and the run goes on,
// so one run can show several failures. Only a missing volume ends it early, because the growth
// steps need that record.
int gFailures = 0;

void check(bool ok, const char *what) {
    std::printf("  [%s] %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++gFailures;
}

// Runs the command through the shell and prints it only when its status is not zero. Execution
// continues after a failure, so a later step may fail as a consequence of this one.
void sh(const std::string &command) {
    if (std::system(command.c_str()) != 0) {
        std::printf("  [FAILED] %s\n", command.c_str());
        ++gFailures;
    }
}

// A sparse disk and the partition nodes the kernel would make for it.
void disk(const char *name, unsigned long long sectors) {
    const std::string dev = std::string("/dev/") + name;
    // Opening for output creates the file or empties an old one, so the truncate below sets the
    // size of a file without data.
    std::ofstream(dev).close();
    // The product is taken in unsigned 64-bit before the cast: 1953125000 sectors of 512 bytes are
    // exactly 1000000000000 bytes.
    if (truncate(dev.c_str(), off_t(sectors * 512)) != 0) ++gFailures;
    for (int p : {1, 2, 5, 6}) std::ofstream(dev + std::to_string(p)).close();
}

// The caller owns the returned list and frees it with VLIBCSzListFree. Each push gets the address
// of the pointer, so what is returned is the pointer as the last push left it.
VLIBCSzList *list_of(std::initializer_list<const char *> items) {
    VLIBCSzList *list = VLIBCSzListAlloc(128);
    for (const char *i : items) VLIBCSzListPush(&list, i);
    return list;
}

// A null list gives an empty string. Spaces go only between items, with none at the end, which
// matters because main compares the result with an exact string.
std::string joined(const VLIBCSzList *list) {
    std::string out;
    for (int i = 0; list && i < list->nItem; ++i) out += std::string(i ? " " : "") + VLIBCSzListGet(list, i);
    return out;
}

void print_plan(const SPACE_PARTITION *plan) {
    for (const SPACE_PARTITION *e = plan; e; e = e->pNext)
        std::printf("  partition %d, %llu sectors: %s\n", e->partNo, static_cast<unsigned long long>(e->size),
                    joined(e->pDisks).c_str());
}

void print_tables(std::initializer_list<const char *> disks) {
    for (const char *d : disks)
        for (int p = 5; p <= 7; ++p) {
            uint64_t start = 0;
            // A size of all one bits means there is no such partition, and that number is skipped.
            // Number 7 is probed although disk() makes no node for it, so an unexpected third data
            // partition would show in the output.
            const uint64_t size = RCPartitionConfigs(p, d, &start, nullptr);
            if (size != ~0ULL)
                std::printf("  %s%d: start %llu, %llu sectors\n", d, p, static_cast<unsigned long long>(start),
                            static_cast<unsigned long long>(size));
        }
}

SPACE_INFO *the_volume() {
    SPACE_INFO *raw = nullptr;
    // Exactly one volume is accepted. With none, several or an error, whatever was returned is
    // freed and the caller gets null; otherwise the caller owns the record.
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw) != 1) {
        VELMSpaceInfoFree(raw);
        return nullptr;
    }
    return raw;
}

// Prints the volume with its arrays and tells whether they match the expected state. The array
// numbered 2 must have md2Members disks in sync, and any other array md3Members. A null space
// gives false, so the result of the_volume can be passed straight in.
bool print_space(const SPACE_INFO *s, int md2Members, int md3Members) {
    if (!s) return false;
    std::printf("  %s on %s: device kind %d, redundancy %d, busy %d\n", s->szPath, s->szDevice, s->deviceKind,
                s->redundancy, VELMSpaceIsBusy(s));
    bool ok = s->deviceKind == SPACE_DEVICE_HYBRID && s->redundancy == 1 && VELMSpaceIsBusy(s) == 0;
    for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext) {
        const RAID_INFO *r = n->pInfo;
        std::string names;
        for (const RAID_DISK *d = r->pDisks; d; d = d->pNext) names += std::string(" ") + d->szName;
        // Only in-sync disks are counted, while the names above cover every listed disk, so a disk
        // that is listed but not in sync makes the check fail.
        const int members = VELMRaidDiskCount(r->pDisks, RAID_DISK_IN_SYNC);
        std::printf("    %s level flag %d, %d members:%s\n", r->szPath, r->level, members, names.c_str());
        // The comparison comes after the print, so the remaining arrays are still shown once one
        // has failed.
        ok = ok && members == (r->mdNum == 2 ? md2Members : md3Members);
    }
    return ok;
}

void progress(SPACE_PROGRESS *p) { std::printf("  progress stage %d: %s\n", p->stage, joined(p->pArrays).c_str()); }

}  // namespace

int main() {
    // Comes before the first storage call, so that the library works on the simulated devices from
    // the start.
    velm::platform::sim::install();
    mkdir("/volume1", 0755);
    std::printf("== Disks: sda 1 TB, sdb and sdc 2 TB; the system arrays on sdh\n");
    disk("sda", 1953125000ULL);
    disk("sdb", 3906250000ULL);
    disk("sdc", 3906250000ULL);
    disk("sdh", 2048);
    // Four slots are declared but one member is given; -R starts the array although it is
    // incomplete. That leaves room for the disks prepared below to join.
    sh("mdadm -C /dev/md0 -e 0.9 -amd -R -lraid1 -n4 -x0 /dev/sdh1");
    sh("mdadm -C /dev/md1 -e 0.9 -amd -R -lraid1 -n4 -x0 /dev/sdh2");

    std::printf("\n== Preparing the disks (redundancy 1)\n");
    VLIBCSzList *disks = list_of({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    // The fifth field is the existing space. It is null here because the disks start a new volume;
    // the growth request further down passes the current one.
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, disks, 0, nullptr, nullptr, nullptr};
    VLIBCSzList *parts = nullptr;
    SPACE_PARTITION *plan = nullptr;
    check(VELMSpaceDiskInit(&init, &parts, &plan) == 0, "system partitions joined, data partitions made");
    print_plan(plan);
    print_tables({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    // Each of the three disks can give a first slice of about 1 TB. That uses up sda and leaves
    // about 1 TB on sdb and sdc, which becomes partition 6 on those two. The order is checked too.
    check(joined(parts) == "/dev/sda5 /dev/sdb5 /dev/sdc5 /dev/sdb6 /dev/sdc6", "p5 on three disks, p6 on two");
    VELMSpacePartitionListFree(plan);
    VLIBCSzListFree(parts);

    std::printf("\n== Building what the creating program builds: md2, md3, vg1, the volume, blocks, map\n");
    sh("mdadm -C /dev/md2 -e 1.2 -amd -R -lraid5 -n3 -x0 /dev/sda5 /dev/sdb5 /dev/sdc5");
    sh("mdadm -C /dev/md3 -e 1.2 -amd -R -lraid1 -n2 -x0 /dev/sdb6 /dev/sdc6");
    // The && chain stops at the first command that fails and counts as one failure. The names vg1
    // and lv come back in the block settings and in the mount table line below.
    sh("pvcreate -ff -y /dev/md2 && pvcreate -ff -y /dev/md3 && vgcreate vg1 /dev/md2 /dev/md3 && "
       "lvcreate -n lv -L 1M vg1");
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    SPACE_BLOCK_INIT create{};
    create.mode = SPACE_BLOCK_INIT_CREATE;
    create.type = SPACE_TYPE_VOLUME;
    std::strcpy(create.szReference, "/volume1");
    create.cacheMode = 3;
    create.hasLvm = 1;
    std::strcpy(create.szVgPath, "/dev/vg1");
    std::strcpy(create.szVgUuid, "vguuid-1");
    // Must agree with the number of paths in pRaidPaths.
    create.pvCount = 2;
    create.pRaidPaths = list_of({"/dev/md2", "/dev/md3"});
    create.pDisks = disks;
    // The block is written to the disks only if it was filled in successfully.
    check(VELMSpaceBlockInit(&create, block) == 0 && VELMSpaceDiskBlockSet(disks, block) == 0, "blocks written");
    VLIBCSzListFree(create.pRaidPaths);
    VELMSpaceBlockFree(block);
    check(VELMSpaceMapFileDump() >= 1, "space map dumped");
    SPACE_INFO *space = the_volume();
    check(print_space(space, 3, 2), "one hybrid volume, md2 on three disks, md3 on two");
    // The request and the growth settings below both carry this pointer. The failure has already
    // been printed by the check above.
    if (!space) return 1;

    std::printf("\n== Mounted volumes\n");
    // The sandbox's mount table is a link into procfs: a file of our own
    // stands in for it.
    unlink("/proc/mounts");
    // The temporary stream is closed at the end of the statement, so the line is in the file
    // before the enumeration reads it.
    std::ofstream("/proc/mounts") << "/dev/vg1/lv /volume1 ext4 rw,relatime 0 0\n";
    VOLUME_MOUNT_VOL_INFO *volumes = VELMVolumeMountVolInfoEnum(nullptr, 0);
    for (const VOLUME_MOUNT_VOL_INFO *v = volumes; v; v = v->pNext)
        std::printf("  %s on %s: mounted %d, writable %d\n", v->szMountPath, v->szDevice, v->mounted, v->writable);
    check(volumes && volumes->writable == 1, "/volume1 writable");
    VELMVolumeMountVolInfoFree(volumes);

    std::printf("\n== A fourth disk: sdd, 2 TB\n");
    disk("sdd", 3906250000ULL);
    VLIBCSzList *fresh = list_of({"/dev/sdd"});
    SPACE_ACTION_REQUEST req{space, fresh, nullptr, progress};
    // This call reports success as 1, unlike the calls around it, which return 0.
    check(VELMSpaceExpandCheck(SPACE_TASK_EXPAND, &req) == 1, "the expand check passes");
    SPACE_DISK_INIT grow{1, SPACE_DEVICE_HYBRID, fresh, 0, space, nullptr, nullptr};
    int32_t type = 0;
    // This plan only feeds the decision printed below and is then freed. The plan that is carried
    // out comes from VELMSpaceDiskInit further down.
    check(VELMSpaceDiskDataPartitionPlan(&grow, &plan, &type) == 0, "growth plan made");
    print_plan(plan);
    SPACE_RAID_ACTION *actions = nullptr;
    VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, space, plan, &actions);
    std::string tasks;
    for (const SPACE_RAID_ACTION *a = actions; a; a = a->pNext) {
        std::printf("  task %d on %s: %s\n", a->task, a->szRaidPath, joined(a->pPartitions).c_str());
        // Each action adds its number, its path and a space, so task 5 on /dev/md2 becomes
        // "5/dev/md2 ". The comparison below therefore fixes the numbers, the arrays and their
        // order.
        tasks += std::to_string(a->task) + a->szRaidPath + " ";
    }
    check(tasks == "5/dev/md2 5/dev/md3 8/dev/md3 ", "task 5 on md2, tasks 5 and 8 on md3");
    VELMSpaceRaidActionFree(actions);
    VELMSpacePartitionListFree(plan);
    // Cleared so that, if the next call fails without setting it, null rather than freed memory
    // reaches the calls that follow.
    plan = nullptr;
    check(VELMSpaceDiskInit(&grow, nullptr, &plan) == 0, "sdd prepared");
    print_tables({"/dev/sdd"});
    check(VELMSpaceRaidActionExecute(&req, plan) == 0, "actions carried out");
    VELMSpacePartitionListFree(plan);

    std::printf("\n== After\n");
    // Freed only now because req and grow point to it until the actions are done. It describes the
    // volume before the growth, so the new member counts need a fresh enumeration.
    VELMSpaceInfoFree(space);
    space = the_volume();
    // The new disk is as large as sdb, so it adds one member to each array: md2 goes from 3 to 4
    // and md3 from 2 to 3.
    check(print_space(space, 4, 3), "md2 on four disks, md3 (now raid5) on three, not busy");
    VELMSpaceInfoFree(space);
    VLIBCSzListFree(fresh);
    VLIBCSzListFree(disks);
    std::printf("\n== scenario %s\n", gFailures ? "FAILED (the steps marked FAILED above)" : "passed");
    return gFailures ? 1 : 0;
}
