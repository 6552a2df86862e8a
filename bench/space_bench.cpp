// The space map parse against libxml2 building the plain tree of the same
// file, and the enumeration of 64 spaces against a bare read of the files
// it must look at. Runs inside the appliance sandbox (as root), on
// simulated arrays.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_util.h"
#include "velm/storage/space.h"

namespace {

// Builds a simulated appliance out of plain files and times the map parser and the enumeration on
// it. The text builders nest: map_of() strings together volumes and pools, and both take their
// arrays from raid(). setup_appliance() then creates device and sysfs files for the same array
// numbers, so the numbering in the map and on disk must agree. Main() enters the sandbox first,
// sets up the files, runs one enumeration as check and warm-up, and only then starts the
// benchmarks, which read these files and do not change the map.
constexpr char kBigMap[] = "/tmp/bench_map.xml";
// The settings tool script appends one line here per run, and tool_runs() counts the lines.
constexpr char kToolLog[] = "/tmp/tool_runs";

void write(const std::string &path, const std::string &text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

std::string raid(int md, int level) {
    // Adding the array number gives each array its own uuid: md2 starts with 439025666, as
    // to_string prints decimal.
    return "<raid path=\"/dev/md" + std::to_string(md) + "\" uuid=\"" + std::to_string(0x1a2b0000 + md) +
           ":00000002:00000007:0000000d\" level=\"raid" + std::to_string(level) + "\" version=\"1.2\">\n</raid>\n";
}

// A volume on one array.
std::string volume_space(int md, int number) {
    const std::string dev = "/dev/md" + std::to_string(md), path = "/volume" + std::to_string(number);
    return "\t<space path=\"" + dev + "\" reference=\"" + path + "\" >\n\t\t<device>\n" + raid(md, 1) +
           "\t\t</device>\n\t\t<reference>\n\t\t\t<volume path=\"" + path + "\" dev_path=\"" + dev +
           "\">\n\t\t\t</volume>\n\t\t</reference>\n\t</space>\n";
}

// A pool over two arrays with two volumes and a LUN.
std::string pool_space(int vg, int md) {
    // The pool takes the arrays md and md + 1, so a caller has to advance by two for the next
    // pool.
    const std::string g = "/dev/vg" + std::to_string(vg);
    std::string text = "\t<space path=\"" + g + "\" reference=\"@storage_pool\" >\n\t\t<device>\n\t\t\t<lvm path=\"" + g +
                       "\" uuid=\"vguuid-" + std::to_string(vg) +
                       "\" designed_pv_counts=\"2\" status=\"normal\" total_size=\"4194304\" free_size=\"0\" "
                       "pe_size=\"4194304\">\n\t\t\t\t<raids>\n" +
                       raid(md, 5) + raid(md + 1, 5) + "\t\t\t\t</raids>\n\t\t\t</lvm>\n\t\t</device>\n\t\t<reference>\n";
    text += "\t\t\t<volumes>\n";
    // Pool volumes are numbered from 1000 up to stay clear of the plain volumes, which start at 1:
    // pool 1 has /volume1011 and /volume1012, pool 8 has /volume1081 and /volume1082.
    for (int v = 1; v <= 2; ++v)
        text += "\t\t\t\t<volume path=\"/volume" + std::to_string(1000 + vg * 10 + v) + "\" dev_path=\"" + g +
                "/volume_" + std::to_string(v) + "\">\n\t\t\t\t</volume>\n";
    text += "\t\t\t</volumes>\n\t\t\t<iscsitrgs>\n\t\t\t\t<iscsitrg path=\"iqn.2000-01.com.example:pool" +
            std::to_string(vg) + "\" dev_path=\"" + g + "/iscsi_0\">\n\t\t\t\t</iscsitrg>\n\t\t\t</iscsitrgs>\n";
    return text + "\t\t</reference>\n\t</space>\n";
}

std::string map_of(int volumes, int pools, int firstMd) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n";
    // Array numbers are handed out without gaps, volumes first. With 32 volumes, 8 pools and a
    // start of 2, the volumes get md2 to md33 and the pools md34 to md49.
    int md = firstMd;
    for (int i = 0; i < volumes; ++i) text += volume_space(md++, i + 1);
    for (int i = 0; i < pools; ++i, md += 2) text += pool_space(i + 1, md);
    return text + "</spaces>\n";
}

void make_array(int md, int level, int members) {
    const std::string dev = "/dev/md" + std::to_string(md);
    // The file must exist before the next line, since truncate does not create one. It then grows
    // to 1 MiB without data being written.
    write(dev, "");
    truncate(dev.c_str(), 1 << 20);
    write(dev + ".desc", "level=" + std::to_string(level) + "\nraid_disks=" + std::to_string(members) +
                             "\nactive_disks=" + std::to_string(members) + "\nsize=1024\n");
    const std::string sys = "/sys/block/md" + std::to_string(md) + "/md";
    for (int m = 0; m < members; ++m) {
        // The partition number follows from the array number: md2 with two members gets dev-sda7
        // and dev-sdb7. BM_BaselineReadSources64 builds the same names, so both places must change
        // together.
        const std::string member = sys + "/dev-sd" + std::string(1, char('a' + m)) + std::to_string(5 + md % 8);
        // mkdir makes one level at a time, so the parents come first. From the second member on
        // they exist already, and that error is ignored.
        mkdir(("/sys/block/md" + std::to_string(md)).c_str(), 0755);
        mkdir(sys.c_str(), 0755);
        mkdir(member.c_str(), 0755);
        write(member + "/state", "in_sync\n");
        write(member + "/slot", std::to_string(m) + "\n");
    }
}

int tool_runs() {
    // Before the tool has run there is no log. The stream then fails to open and the count is 0.
    std::ifstream in(kToolLog);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// 32 volumes and 8 pools of three logical volumes each: 64 spaces.
void setup_appliance() {
    mkdir("/etc.defaults", 0755);
    write("/etc.defaults/velminfo.conf",
          "supportraid=\"yes\"\ninternalportcfg=\"0xff\"\nesataportcfg=\"0x0\"\nusbportcfg=\"0xf00\"\n");
    // The appliance's settings tool, counting its runs.
    write("/bin/get_key_value", std::string("#!/bin/sh\necho run >> ") + kToolLog +
                                    "\nsed -n \"s/^$2=\\\"\\(.*\\)\\\"$/\\1/p\" \"$1\" | head -n 1\n");
    // A file made by ofstream has no execute bit, and the script could not be run without it. It
    // takes a file and a key and prints the quoted value of the first matching line: supportraid
    // gives yes, an unknown key gives nothing.
    chmod("/bin/get_key_value", 0755);
    // These come before the arrays, because make_array() creates only the levels below /sys/block.
    for (const char *d : {"/dev/mapper", "/tmp/space", "/sys/block"}) mkdir(d, 0755);
    // Numbers and levels repeat what map_of(32, 8, 2) writes: level 1 with two members for the
    // volumes, and level 5 with three for the sixteen pool arrays.
    for (int md = 2; md < 2 + 32; ++md) make_array(md, 1, 2);
    for (int md = 34; md < 34 + 16; ++md) make_array(md, 5, 3);
    for (int vg = 1; vg <= 8; ++vg)
        for (const char *lv : {"volume_1", "volume_2", "iscsi_0"}) {
            // One file per logical volume, 24 in all. Together with the 40 space elements of the
            // map they make up the 64 spaces expected.
            const std::string path = "/dev/mapper/vg" + std::to_string(vg) + "-" + lv;
            write(path, "");
            truncate(path.c_str(), 1 << 20);
        }
    write(SPACE_MAPPING_FILE, map_of(32, 8, 2));
    // This map names md2 to md385, most of which have no files here. That is enough for parsing,
    // but it could not be used for the enumeration.
    write(kBigMap, map_of(128, 128, 2));
}

void BM_SpaceMapParse256(benchmark::State &state) {
    for (auto _ : state) {
        SPACE_INFO *list = nullptr;
        // One space per element, 128 volumes and 128 pools. Freeing the list is timed, as freeing
        // the tree is in the baseline.
        if (VELMSpaceMapFileParse(kBigMap, &list) != 256) state.SkipWithError("parse failed");
        VELMSpaceInfoFree(list);
    }
}
BENCHMARK(BM_SpaceMapParse256)->Unit(benchmark::kMicrosecond);

void BM_BaselineLibxml2Tree256(benchmark::State &state) {
    for (auto _ : state) {
        xmlDoc *doc = xmlReadFile(kBigMap, nullptr, 0);
        if (doc == nullptr) state.SkipWithError("libxml2 failed");
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_BaselineLibxml2Tree256)->Unit(benchmark::kMicrosecond);

void BM_SpaceEnum64(benchmark::State &state) {
    // Counted from here, so that the runs made by main()'s warm-up are left out.
    int before = tool_runs();
    for (auto _ : state) {
        SPACE_INFO *list = nullptr;
        if (VELMSpaceInfoEnum(nullptr, &list) != 64) state.SkipWithError("enumeration failed");
        VELMSpaceInfoFree(list);
    }
    state.SetItemsProcessed(state.iterations() * 64);
    // Outside tools run per enumeration (the settings tool answers once per
    // process, before the first timed run).
    state.counters["tool_runs_per_enum"] =
        benchmark::Counter(static_cast<double>(tool_runs() - before) / static_cast<double>(state.iterations()));
    // A rate that is then inverted gives seconds per space: 100 iterations in 0.64 s are 10,000
    // spaces per second, shown as 0.0001 s.
    state.counters["per_space"] =
        benchmark::Counter(64 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpaceEnum64)->Unit(benchmark::kMicrosecond);

// What an enumeration reads at the least: the map, and each array's
// description and its members' state and slot.
void BM_BaselineReadSources64(benchmark::State &state) {
    for (auto _ : state) {
        std::ifstream map(SPACE_MAPPING_FILE);
        std::stringstream all;
        all << map.rdbuf();
        size_t bytes = all.str().size();
        // The ranges mirror setup_appliance(): 48 arrays with 32 * 2 + 16 * 3 = 112 members. With
        // two files per member, the descriptions and the map, one iteration reads 273 files.
        for (int md = 2; md < 50; ++md) {
            std::ifstream desc("/dev/md" + std::to_string(md) + ".desc");
            std::stringstream d;
            d << desc.rdbuf();
            bytes += d.str().size();
            const std::string sys = "/sys/block/md" + std::to_string(md) + "/md";
            for (int m = 0; m < (md < 34 ? 2 : 3); ++m) {
                const std::string member = sys + "/dev-sd" + std::string(1, char('a' + m)) + std::to_string(5 + md % 8);
                for (const char *file : {"/state", "/slot"}) {
                    std::ifstream in(member + file);
                    std::stringstream text;
                    text << in.rdbuf();
                    bytes += text.str().size();
                }
            }
        }
        // The sum of the sizes is used here so that the compiler cannot drop the reads as unused.
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_BaselineReadSources64)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    // This has to succeed before setup_appliance(), which writes to /bin, /dev and /sys by
    // absolute path.
    if (!velm::bench::enter_appliance("space_bench")) return 1;
    setup_appliance();
    // Warm the once-per-process settings answers outside the timed runs.
    SPACE_INFO *list = nullptr;
    // The same count is required as in the timed runs, so a broken setup ends the program before
    // any figures are printed.
    if (VELMSpaceInfoEnum(nullptr, &list) != 64) {
        std::fprintf(stderr, "space_bench: the sample appliance does not enumerate\n");
        return 1;
    }
    VELMSpaceInfoFree(list);
    return velm::bench::run_with_goals(argc, argv,
                                       {{"space map parse (256 spaces)", "BM_SpaceMapParse256", "libxml2 tree parse",
                                         "BM_BaselineLibxml2Tree256", 1.5},
                                        {"space enumeration (64 spaces)", "BM_SpaceEnum64", "reading its sources",
                                         "BM_BaselineReadSources64", 3.0}});
}
