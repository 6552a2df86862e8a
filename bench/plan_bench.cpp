// Planning the data partitions of a hybrid space over 24 disks of mixed
// sizes, and the growth plan for one disk more, against what they stand in
// the request path of: one run of a storage tool. Runs inside the appliance
// sandbox (as root), on simulated disks.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/run.h"
#include "velm/storage/space_plan.h"

namespace {

constexpr uint64_t kTB = 1000000000000ULL / 512;  // sectors
constexpr int kDisks = 24;

void write(const std::string &path, const std::string &text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

std::string disk_name(int i) {
    return i < 26 ? std::string("sd") + char('a' + i) : std::string("sda") + char('a' + i - 26);
}

// A stand-in sfdisk that lists one partition from its table file, as the
// planner's partition reads ask ("-l -uS -N<n> <disk>"), and a tool run of
// the same kind for the baseline.
void install_tools() {
    write("/sbin/sfdisk",
          "#!/bin/sh\nn=${3#-N}; d=${4#/dev/}\n"
          "while read -r p s z i; do [ \"$p\" = \"$n\" ] && echo \"/dev/$d$p $s $((s + z - 1)) $z $i Linux\"; done "
          "< /var/lib/fake_sfdisk/$d\nexit 0\n",
          0755);
    write("/sbin/mdadm", "#!/bin/sh\nexit 0\n", 0755);
}

VLIBCSzList *make_disks(int count, int first) {
    static const uint64_t sizes[] = {1 * kTB, 2 * kTB, 3 * kTB, 4 * kTB, 6 * kTB, 8 * kTB};
    VLIBCSzList *list = VLIBCSzListAlloc(1024);
    for (int i = first; i < first + count; ++i) {
        const std::string dev = "/dev/" + disk_name(i);
        write(dev, "");
        truncate(dev.c_str(), off_t(sizes[i % 6] * 512));
        VLIBCSzListPush(&list, dev.c_str());
    }
    return list;
}

struct Appliance {
    VLIBCSzList *disks = nullptr;  // the space's 24
    VLIBCSzList *added = nullptr;  // the disk that joins
    SPACE_INFO *space = nullptr;   // built from the first plan
    int arrays = 0;
};
Appliance gAppliance;

// The space the first plan gives: one array per planned partition, each
// partition in its disk's table right after the one before it.
void build_space() {
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, gAppliance.disks, 0, nullptr, nullptr, nullptr};
    SPACE_PARTITION *plan = nullptr;
    int32_t type = 0;
    if (VELMSpaceDiskDataPartitionPlan(&init, &plan, &type) != 0) {
        std::fprintf(stderr, "plan_bench: the 24 disks do not plan\n");
        std::exit(1);
    }
    SPACE_INFO *space = VELMSpaceInfoAlloc();
    std::strcpy(space->szDevice, "/dev/vg1/lv");
    space->deviceKind = SPACE_DEVICE_HYBRID;
    space->redundancy = 1;
    std::vector<uint64_t> next(kDisks + 1, 0x900000 + 16096);
    mkdir("/var/lib", 0755);
    mkdir("/var/lib/fake_sfdisk", 0755);
    RAID_LIST **tail = &space->pRaidList;
    int md = 2;
    for (const SPACE_PARTITION *e = plan; e; e = e->pNext, ++md) {
        RAID_INFO *raid = VELMRaidInfoAlloc();
        raid->mdNum = md;
        std::snprintf(raid->szPath, sizeof raid->szPath, "/dev/md%d", md);
        raid->level = RAID_LEVEL_RAID5;
        for (int i = e->pDisks->nItem - 1; i >= 0; --i) {
            const std::string disk = VLIBCSzListGet(e->pDisks, i);
            RAID_DISK *member = VELMRaidDiskListAlloc();
            std::snprintf(member->szName, sizeof member->szName, "%s%d", disk.c_str(), e->partNo);
            member->state = RAID_DISK_IN_SYNC;
            VELMRaidDiskListPush(&raid->pDisks, member);
            int index = 0;
            while (index < kDisks && "/dev/" + disk_name(index) != disk) ++index;
            std::ofstream("/var/lib/fake_sfdisk/" + disk.substr(5), std::ios::app)
                << e->partNo << " " << next[size_t(index)] << " " << e->size << " fd\n";
            next[size_t(index)] += e->size + 16096;
        }
        *tail = static_cast<RAID_LIST *>(std::calloc(1, sizeof(RAID_LIST)));
        (*tail)->pInfo = raid;
        tail = &(*tail)->pNext;
        ++gAppliance.arrays;
    }
    VELMSpacePartitionListFree(plan);
    gAppliance.space = space;
}

void BM_HybridPlan24Disks(benchmark::State &state) {
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, gAppliance.disks, 0, nullptr, nullptr, nullptr};
    for (auto _ : state) {
        SPACE_PARTITION *plan = nullptr;
        int32_t type = 0;
        if (VELMSpaceDiskDataPartitionPlan(&init, &plan, &type) != 0) state.SkipWithError("plan failed");
        VELMSpacePartitionListFree(plan);
    }
}
BENCHMARK(BM_HybridPlan24Disks)->Unit(benchmark::kMicrosecond);

void BM_GrowthPlanOneMore(benchmark::State &state) {
    SPACE_DISK_INIT init{1, SPACE_DEVICE_HYBRID, gAppliance.added, 0, gAppliance.space, nullptr, nullptr};
    for (auto _ : state) {
        SPACE_PARTITION *plan = nullptr;
        int32_t type = 0;
        if (VELMSpaceDiskDataPartitionPlan(&init, &plan, &type) != 0) state.SkipWithError("growth plan failed");
        VELMSpacePartitionListFree(plan);
    }
    state.counters["partition_reads"] = gAppliance.arrays + gAppliance.disks->nItem;
}
BENCHMARK(BM_GrowthPlanOneMore)->Unit(benchmark::kMicrosecond);

// One run of a storage tool: what a plan must stay well under.
void BM_BaselineOneToolRun(benchmark::State &state) {
    for (auto _ : state) {
        if (!velm::run_program({"/sbin/mdadm", "-E", "/dev/sda5"}).ok()) state.SkipWithError("tool failed");
    }
}
BENCHMARK(BM_BaselineOneToolRun)->Unit(benchmark::kMicrosecond);

// The growth plan must read each array's partition from the table, and each
// current disk's extended partition (new logical partitions end inside it):
// those listings are its floor.
void BM_BaselinePartitionReads(benchmark::State &state) {
    auto list = [](int partition, const std::string &disk) {
        velm::RunResult r = velm::run_program({"/sbin/sfdisk", "-l", "-uS", "-N" + std::to_string(partition), disk},
                                              velm::RunOptions().with_out(velm::Stream::capture()));
        benchmark::DoNotOptimize(r.out);
    };
    for (auto _ : state) {
        for (int i = 0; i < gAppliance.arrays; ++i) list(5 + i, "/dev/sdf");
        for (int i = 0; i < gAppliance.disks->nItem; ++i) list(3, VLIBCSzListGet(gAppliance.disks, i));
    }
}
BENCHMARK(BM_BaselinePartitionReads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    if (!velm::bench::enter_appliance("plan_bench")) return 1;
    // The disks sit on external ports: with no internal disk to read, the
    // system's layout is the default one, found without a tool run, so the
    // plan's own cost shows.
    mkdir("/etc.defaults", 0755);
    write("/etc.defaults/velminfo.conf",
          "supportraid=\"yes\"\ninternalportcfg=\"0x0\"\nesataportcfg=\"0xffffff\"\nusbportcfg=\"0x0\"\n");
    install_tools();
    gAppliance.disks = make_disks(kDisks, 0);
    gAppliance.added = make_disks(1, 29);  // one more, of 8 TB
    build_space();
    return velm::bench::run_with_goals(
        argc, argv,
        {{"hybrid plan, 24 disks", "BM_HybridPlan24Disks", "one storage tool run", "BM_BaselineOneToolRun", 0.5},
         {"growth plan, one disk more", "BM_GrowthPlanOneMore", "its partition-table reads", "BM_BaselinePartitionReads",
          1.5}});
}
