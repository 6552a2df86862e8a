// The flash road explored: cases generated from package kinds, faults (a cut
// at every write, erase, sync before and after the backup's rename and
// removal of "@backup" that one uncut run makes; a one-shot and a lasting
// read fault on each partition and on each backup copy) and what follows
// (a retry with the same package, ordinary or group, with another package,
// or none). After the last run each case checks the rules every run must
// keep, not a path:
//   I1  the flash is bit for bit O (as before the first run; after a first
//       run that kept no backup, as that run left it) or T
//       (what one uncut run of the last package leaves on a copy of O),
//       but after a refusal that changed nothing on a flash an earlier cut
//       left, or a roll-back a lasting read fault leaves unverifiable, while
//       "@backup" is kept and I5 holds (see run_case);
//   I2  the result says which: 0 only with T; any other result leaves O, or
//       changed nothing;
//   I3  "@backup" exists whenever the flash is neither O nor T;
//   I4  no partition is erased before its new content (the package's image
//       or its backup copy) was read whole, in the same run (from the
//       simulator's operation log);
//   I5  with the faults gone, one more run of the last package reaches T,
//       with the uncut run's result (a package refused is refused again).
// Each failure is one line: the case's name (package, fault, retry), which
// reruns it alone (VELM_FLASH_EXPLORE_CASE=<name>), and the broken rule.
//
// A fixed sample runs with the suite; the whole space runs with
// `./run flash-explore` (VELM_FLASH_EXPLORE=full, in shards
// VELM_FLASH_EXPLORE_SHARD=<k>/<n>).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/devices.h"
#include "devices/flash_chip.h"
#include "flash_exploration_reads.h"
#include "flash_road.h"

namespace {

namespace explore = velm::test::explore;
using velm::test::kBlock;
using velm::test::kPackageDir;

const std::string kPackage = kPackageDir;
const std::string kOpLog = std::string(velm::platform::kControlDir) + "/oplog";
constexpr int kPartitions = 6;
// The sample flash's partitions, by device number, and the image each takes
// from a package.
const char *const kNames[kPartitions] = {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"};
const char *const kImages[kPartitions] = {"RedBoot.msys", "zImage", "rd.bin", "vendor", "RedBoot Config",
                                          "FIS Directory"};

std::string device(int part) { return "/dev/mtd" + std::to_string(part); }
std::string backup_copy(int part) { return kPackage + "/@backup/mtd_" + kNames[part]; }

// ---- The flash as a whole: the chip and every partition's window ----

struct FlashState {
    std::string chip;
    std::vector<std::pair<uint32_t, uint32_t>> windows;
    bool operator==(const FlashState &) const = default;
};

FlashState flash_state() {
    FlashState state;
    velm::platform::sim::sync_flash();
    state.chip = velm::sim::flash_chip();
    for (int part = 0; part < kPartitions; ++part) {
        velm::platform::sim::Window window;
        velm::platform::sim::load_window(device(part), window);
        state.windows.emplace_back(window.start, window.size);
    }
    return state;
}

// The partitions whose bytes or place differ between two flashes.
std::string differs(const FlashState &a, const FlashState &b) {
    std::string parts;
    uint32_t base = UINT32_MAX;  // the chip's first address: the lowest window
    for (const auto &window : a.windows) base = std::min(base, window.first);
    for (int part = 0; part < kPartitions; ++part) {
        const uint32_t start = a.windows[static_cast<size_t>(part)].first - base,
                       size = a.windows[static_cast<size_t>(part)].second;
        if (a.windows[static_cast<size_t>(part)] != b.windows[static_cast<size_t>(part)] ||
            a.chip.compare(start, size, b.chip, start, size) != 0)
            parts += std::string(parts.empty() ? "; differs from O: " : ", ") + kNames[part];
    }
    return parts;
}

// ---- Package kinds ----

void put(const std::string &file, size_t length) { velm::test::FlashFixture::put_image(file.c_str(), length); }

// A boot-loader script that copies `bytes` over the whole of `part`, as a
// script that updates the boot loader or its settings does.
void put_script_writing(int part, size_t length) {
    velm::test::write_file(kPackage + "/script_image.bin",
                           velm::sim::image_bytes(std::string("script ") + kNames[part], length));
    velm::test::write_file(kPackage + "/uboot_do_upd.sh",
                           "dd if=script_image.bin of=" + device(part) + " conv=notrunc 2>/dev/null\n");
}

struct PackageKind {
    const char *name;
    std::function<void()> put;
};

// The sample flash: RedBoot 4 blocks, zImage 32, rd.gz 88 (8 spare),
// vendor, RedBoot Config 1 each, FIS Directory 2.
const std::vector<PackageKind> &package_kinds() {
    static const std::vector<PackageKind> kinds = {
        {"kernel_and_ramdisk_in_place",
         [] {
             put("zImage", 30 * kBlock + 5);
             put("rd.bin", 80 * kBlock + 7);
         }},
        {"ramdisk_moved",
         [] {
             put("zImage", 34 * kBlock - 100);
             put("rd.bin", 85 * kBlock + 7);
         }},
        {"boot_loader_image",
         [] {
             put("RedBoot.msys", 0x30000);
             put("zImage", 30 * kBlock + 5);
         }},
        {"script_writes_boot_loader",
         [] {
             put_script_writing(0, 4 * kBlock);
             put("zImage", 30 * kBlock + 5);
         }},
        {"script_writes_boot_loader_settings",
         [] {
             put_script_writing(4, kBlock);
             put("zImage", 30 * kBlock + 5);
         }},
        {"redboot_config_image",
         [] {
             put("RedBoot Config", 0x1000);
             put("zImage", 30 * kBlock + 5);
         }},
        {"vendor_image",
         [] {
             put("vendor", 0x400);
             put("zImage", 30 * kBlock + 5);
         }},
        // 42 blocks: zImage's 32 and rd.gz's 8 spare are two short.
        {"kernel_too_large", [] { put("zImage", 42 * kBlock - 100); }},
        {"fifo_boot_loader",
         [] {
             ASSERT_EQ(::mkfifo((kPackage + "/RedBoot.msys").c_str(), 0644), 0);
             put("zImage", 30 * kBlock + 5);
         }},
        {"linked_kernel",
         [] {
             put("kernel.img", 30 * kBlock + 5);
             ASSERT_EQ(::symlink("kernel.img", (kPackage + "/zImage").c_str()), 0);
         }},
        {"empty_kernel",
         [] {
             velm::test::write_file(kPackage + "/zImage", "");
             put("rd.bin", 80 * kBlock + 7);
         }},
    };
    return kinds;
}

// The package a retry "with another package" brings.
int other_package(int kind) { return kind == 1 ? 0 : 1; }

// ---- Faults ----

// A cut: the run is killed at the nth `op` on `target` (an MTD request or
// data write, a sync), or before/after the nth removal of a backup folder.
struct Cut {
    std::string op, target;
    int nth = 0;
    std::string label() const { return op + ":" + target + "#" + std::to_string(nth); }
};

struct ReadFault {
    int part = 0;
    bool backup = false;  // the partition's backup copy, else the partition
    bool lasting = false;
    std::string label() const {
        return std::string("read:") + (backup ? "@backup/mtd_" + std::string(kNames[part]) : device(part)) + ":" +
               (lasting ? "lasting" : "once");
    }
};

enum class Retry { None, Same, SameGroup, Other };
const char *retry_label(Retry r) {
    switch (r) {
        case Retry::None: return "no_retry";
        case Retry::Same: return "retry";
        case Retry::SameGroup: return "group_retry";
        case Retry::Other: return "retry_other_package";
    }
    return "";
}

struct Case {
    int kind = 0;
    std::optional<Cut> cut;          // in the first run
    std::optional<ReadFault> fault;  // in the last run
    Retry retry = Retry::None;
    std::string name() const {
        return std::string(package_kinds()[static_cast<size_t>(kind)].name) + "/" +
               (cut ? "cut:" + cut->label() : "no_cut") + "/" + (fault ? fault->label() : "no_read_fault") + "/" +
               retry_label(retry);
    }
};

// ---- Stand-ins: dd and rm, as the harness needs them ----

// dd fails reading the faulty file (once or always) and logs a whole read
// of a package file; rm logs its removals of a backup folder and is where a
// cut before or after one strikes (killing its whole process group: the
// updater's run).
void install_stand_ins() {
    for (const char *program : {"dd", "rm"}) {
        const std::string path = std::string("/usr/bin/") + program, real = path + ".real";
        if (!velm::test::exists(real)) velm::test::write_file(real, velm::test::read_file(path), 0755);
    }
    velm::test::write_file(
        "/usr/bin/dd",
        "#!/bin/sh\n"
        "src=; for a; do case \"$a\" in if=*) src=\"${a#if=}\";; esac; done\n"
        "case \"$src\" in /*) ;; ?*) src=\"$(pwd)/$src\";; esac\n"
        "if [ -n \"$src\" ]; then\n"
        "  [ \"$src\" = \"$(cat " + std::string(explore::kLastingMarker) + " 2>/dev/null)\" ] && exit 1\n"
        "  if [ \"$src\" = \"$(cat " + std::string(explore::kOneShotMarker) + " 2>/dev/null)\" ] && "
        "/usr/bin/rm.real " + explore::kOneShotMarker + " 2>/dev/null; then exit 1; fi\n"
        "fi\n"
        "/usr/bin/dd.real \"$@\"; rc=$?\n"
        "case \"$src\" in " + kPackage + "/*) [ $rc = 0 ] && [ -e " + kOpLog + " ] && "
        "printf 'whole\\t%s\\n' \"$src\" >> " + kOpLog + ";; esac\n"
        "exit $rc\n",
        0755);
    velm::test::write_file(
        "/usr/bin/rm",
        "#!/bin/sh\n"
        "case \" $* \" in *\"/@backup\"*)\n"
        "  n=$(( $(cat /tmp/explore/rm_count 2>/dev/null || echo 0) + 1 )); echo $n > /tmp/explore/rm_count\n"
        "  [ -e " + kOpLog + " ] && printf 'remove\\t@backup\\n' >> " + kOpLog + "\n"
        "  [ \"$n\" = \"$(cat /tmp/explore/cut_before_remove 2>/dev/null)\" ] && kill -9 0\n"
        "  /usr/bin/rm.real \"$@\"; rc=$?\n"
        "  [ \"$n\" = \"$(cat /tmp/explore/cut_after_remove 2>/dev/null)\" ] && kill -9 0\n"
        "  exit $rc;;\n"
        "esac\n"
        "exec /usr/bin/rm.real \"$@\"\n",
        0755);
}

// ---- One run of the updater ----

struct RunResult {
    bool killed = false;  // cut off (the cut struck)
    bool hung = false;    // still running at the time limit
    int rc = 0;
    std::string text() const {
        return hung ? "hung" : killed ? "cut off" : "result " + std::to_string(rc);
    }
};

constexpr auto kRunLimit = std::chrono::seconds(15);

std::vector<std::string> arguments(Retry retry) {
    if (retry == Retry::SameGroup) return {"-g"};
    return {"-r", "/volume1"};
}

// The updater in a child of its own process group (a fresh process, as each
// run on the appliance is), killed with its children at the time limit.
RunResult run_once(const std::vector<std::string> &args) {
    velm::test::write_file(UPDT_LOG_FILE, "");
    velm::test::remove_path("/tmp/explore/rm_count");
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        explore::g_watching = true;
        std::vector<std::string> words = {kPackage + "/updater"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::_exit(UpdaterMain(static_cast<int>(words.size()), argv.data()) & 0xFF);
    }
    ::setpgid(pid, pid);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.hung = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (std::getenv("VELM_FLASH_EXPLORE_VERBOSE"))
        std::printf("  run %s: %s in %.2f s\n", args[0].c_str(), WIFSIGNALED(status) ? "killed" : "ended",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - deadline + kRunLimit).count());
    if (std::getenv("VELM_FLASH_EXPLORE_SYSLOG")) {
        for (const velm::test::SyslogLine &line : velm::test::syslog_lines())
            std::printf("  syslog: %s\n", line.text.c_str());
        velm::test::remove_path("/.sandbox/syslog");
    }
    // Whatever the run left in its group (a dd, a cp) goes with it.
    ::kill(-pid, SIGKILL);
    result.killed = WIFSIGNALED(status);
    result.rc = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1;
    return result;
}

// ---- The operation log ----

struct Op {
    std::string op, target;
};

std::vector<Op> read_op_log() {
    std::vector<Op> ops;
    std::istringstream in(velm::test::read_file(kOpLog));
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) ops.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return ops;
}

// The file a path names, links followed (a linked image is read through
// its target).
std::string resolved(const std::string &path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// I4 over one run's operations: the first erase of a partition whose new
// content was not read whole before it; empty when none.
std::string erase_before_read(const std::vector<Op> &ops) {
    std::map<std::string, bool> whole;
    for (const Op &op : ops) {
        if (op.op == "whole") whole[op.target] = true;
        if (op.op != "erase") continue;
        for (int part = 0; part < kPartitions; ++part) {
            if (op.target != device(part)) continue;
            const std::string image = kPackage + "/" + kImages[part];
            if (!whole[image] && !whole[resolved(image)] && !whole[backup_copy(part)])
                return op.target + " erased before its image or backup copy was read whole";
        }
    }
    return {};
}

// ---- The exploration ----

struct Target {
    FlashState flash;
    RunResult result;
    std::vector<Op> ops;  // of the uncut run, where the cut points come from
};

class FlashExploration : public velm::test::FlashRoadTest {
protected:
    void SetUp() override {
        FlashRoadTest::SetUp();
        velm::test::make_dir("/tmp/explore");
        install_stand_ins();
    }

    // A fresh appliance: the sample flash as built, no faults, an empty
    // package folder holding the package of `kind`.
    void fresh(int kind) {
        velm::test::clear_faults();
        unblock_fifo_readers();
        for (const char *marker : {explore::kOneShotMarker, explore::kLastingMarker, "/tmp/explore/cut_before_remove",
                                   "/tmp/explore/cut_after_remove"})
            velm::test::remove_path(marker);
        velm::test::remove_path(kPackage);
        velm::test::make_dir(kPackage);
        velm::sim::build_flash(layout);
        velm::test::remove_path(kOpLog);
        put_package(kind);
    }

    static void put_package(int kind) {
        for (int part = 0; part < kPartitions; ++part) velm::test::remove_path(kPackage + "/" + kImages[part]);
        for (const char *extra : {"kernel.img", "script_image.bin", "uboot_do_upd.sh"})
            velm::test::remove_path(kPackage + "/" + extra);
        package_kinds()[static_cast<size_t>(kind)].put();
    }

    // A reader left blocked on a FIFO image by a run that was stopped.
    static void unblock_fifo_readers() {
        const std::string fifo = kPackage + "/RedBoot.msys";
        struct stat st {};
        if (::lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }

    static void start_op_log(int run) {
        std::string log = velm::test::exists(kOpLog) ? velm::test::read_file(kOpLog) : std::string();
        velm::test::write_file(kOpLog, log + "run\t" + std::to_string(run) + "\n");
    }

    // The operations of run `run` in the log.
    static std::vector<Op> ops_of_run(int run) {
        std::vector<Op> ops;
        bool in = false;
        for (const Op &op : read_op_log()) {
            if (op.op == "run") {
                in = op.target == std::to_string(run);
                continue;
            }
            if (in) ops.push_back(op);
        }
        return ops;
    }

    // T of a package kind: one uncut ordinary run on a fresh flash.
    const Target &target(int kind) { return target_after(-1, kind); }

    // T of `kind` on the flash an uncut run of `first` left (-1: on a fresh
    // flash): a retry after a finished run starts from there.
    const Target &target_after(int first, int kind) {
        auto found = targets_.find({first, kind});
        if (found != targets_.end()) return found->second;
        fresh(first < 0 ? kind : first);
        if (first >= 0) {
            (void)run_once(arguments(Retry::Same));
            put_package(kind);
        }
        velm::test::remove_path(kOpLog);
        start_op_log(0);
        Target t;
        t.result = run_once(arguments(Retry::Same));
        t.flash = flash_state();
        t.ops = ops_of_run(0);
        return targets_.emplace(std::make_pair(first, kind), std::move(t)).first->second;
    }

    static void arm_cut(const Cut &cut) {
        if (cut.op == "before_remove" || cut.op == "after_remove")
            velm::test::write_file("/tmp/explore/cut_" + cut.op, std::to_string(cut.nth) + "\n");
        else
            velm::test::inject_fault(cut.op, cut.target, cut.nth, velm::platform::kFaultKill);
    }

    static void arm_read_fault(const ReadFault &fault) {
        if (!fault.backup) {
            velm::test::inject_fault("read", device(fault.part), fault.lasting ? 0 : 1, EIO);
            // dd reads the partition's file directly: it fails on the same terms.
        }
        const std::string path = fault.backup ? backup_copy(fault.part) : device(fault.part);
        velm::test::write_file(fault.lasting ? explore::kLastingMarker : explore::kOneShotMarker, path + "\n");
    }

    static void disarm() {
        velm::test::clear_faults();
        for (const char *marker : {explore::kOneShotMarker, explore::kLastingMarker, "/tmp/explore/cut_before_remove",
                                   "/tmp/explore/cut_after_remove"})
            velm::test::remove_path(marker);
    }

    // Runs one case; the broken rules, one line each (empty: all held).
    std::vector<std::string> run_case(const Case &c) {
        const int last_kind = c.retry == Retry::Other ? other_package(c.kind) : c.kind;
        std::vector<std::string> broken;
        auto fail = [&](const std::string &rule, const std::string &what) {
            broken.push_back(c.name() + ": " + rule + " " + what);
        };
        // Every T this case may need, before its own flash is built.
        const Target &first_target = target(c.kind);
        const Target &fresh_target = target(last_kind);
        const Target *chained = c.retry != Retry::None ? &target_after(c.kind, last_kind) : nullptr;
        for (const Target *t : {&first_target, &fresh_target, chained})
            if (t && t->result.hung) fail("I2", "(an uncut run hung)");

        fresh(c.kind);
        const FlashState first_old = flash_state();
        start_op_log(1);
        if (c.cut) arm_cut(*c.cut);
        if (c.fault && c.retry == Retry::None) arm_read_fault(*c.fault);
        RunResult last = run_once(arguments(Retry::Same));
        disarm();
        // Judged on the package as it stood (a retry may bring another).
        auto check_reads = [&](int run) {
            if (std::string e = erase_before_read(ops_of_run(run)); !e.empty())
                fail("I4", "run " + std::to_string(run) + ": " + e);
        };
        check_reads(1);
        // O and T of the last run: a run that kept no backup (it finished,
        // or was cut before making one or after removing it) leaves a flash
        // the next run starts from, as from any other.
        FlashState old_flash = first_old, before_last = first_old;
        const Target *t = &first_target;
        if (c.retry != Retry::None) {
            before_last = flash_state();
            t = &fresh_target;
            if (!last.hung && !velm::test::exists(kPackage + "/@backup")) {
                old_flash = before_last;
                if (chained && before_last == first_target.flash) t = chained;
            }
            if (c.retry == Retry::Other) put_package(last_kind);
            start_op_log(2);
            if (c.fault) arm_read_fault(*c.fault);
            last = run_once(arguments(c.retry));
            disarm();
            check_reads(2);
        }
        if (t->result.rc != 0 && !(t->flash == old_flash))
            fail("I2", "(the uncut run of the last package: " + t->result.text() + " and a changed flash)");
        const FlashState now = flash_state();
        const bool is_old = now == old_flash, is_target = now == t->flash;
        const std::string ended = " (last run: " + last.text() + ", flash " +
                                  (is_target ? "T" : is_old ? "O" : "neither O nor T" + differs(now, old_flash)) + ")";
        if (last.hung) fail("I2", "the last run hung" + ended);
        // A run that ends neither at O nor at T breaks I1, but for two runs
        // that cannot do better and leave the way forward open: a refusal
        // (15, 19) that changed nothing on a flash an earlier, cut run had
        // already left neither O nor T; and a run whose own lasting read
        // fault leaves its roll-back unverifiable (20). Either keeps I1 (and
        // the second I2: its result says the flash is not whole) only while
        // "@backup" is kept (I3) and, with the fault gone, one more run
        // reaches T (I5). Any other run that changed the flash and ends
        // neither O nor T breaks I1.
        const bool has_backup = velm::test::exists(kPackage + "/@backup");
        if (std::getenv("VELM_FLASH_EXPLORE_VERBOSE")) std::printf("  ended:%s\n", ended.c_str());
        const bool cut_earlier =
            c.cut && c.retry != Retry::None && !(before_last == old_flash) && !(before_last == t->flash);
        const bool refused_unchanged = (last.rc == UPDT_ERR_BACKUP || last.rc == UPDT_ERR_PATCH_PLAN) &&
                                       cut_earlier && now == before_last;
        const bool unverifiable_roll_back = last.rc == UPDT_ERR_FLASH_WRITE && c.fault && c.fault->lasting;
        bool excused = false;
        if (!last.killed && !last.hung) {
            excused = !is_old && !is_target && (refused_unchanged || unverifiable_roll_back);
            if (!is_old && !is_target && !excused) fail("I1", "the flash is neither O nor T" + ended);
            if (last.rc == 0 && !is_target) fail("I2", "result 0 without T" + ended);
            if (last.rc != 0 && !is_old && !(now == before_last) && !excused)
                fail("I2", "a failure that changed the flash" + ended);
        }
        if (!is_old && !is_target && !velm::test::exists(kPackage + "/@backup"))
            fail("I3", "no \"@backup\" while the flash is neither O nor T" + ended);

        // The uncut run's own result: a refused package is refused again.
        start_op_log(3);
        const RunResult again = run_once(arguments(Retry::Same));
        const bool reached = flash_state() == t->flash;
        const bool i5_held = !again.killed && !again.hung && again.rc == t->result.rc && reached;
        if (!i5_held)
            fail("I5", "one more run without faults: " + again.text() + (reached ? ", flash T" : ", flash not T") +
                           " (the uncut run: " + t->result.text() + ")");
        if (excused && (!has_backup || !i5_held))
            fail("I1", "the flash is neither O nor T, without \"@backup\" or a way to T" + ended);
        return broken;
    }

    // The cut points of a package: every erase, resize, FIS entry, sync in
    // the package folder (the backup's copies, before and after its rename)
    // and removal of a backup folder its uncut run makes, and its data writes
    // (each `write_stride`th block of a partition, and its first and last).
    std::vector<Cut> cut_points(int kind, int write_stride) {
        std::vector<Cut> cuts;
        std::map<std::string, int> count, writes;
        const std::vector<Op> &ops = target(kind).ops;
        for (const Op &op : ops)
            if (op.op == "write") ++writes[op.target];
        for (const Op &op : ops) {
            const int n = ++count[op.op + "\t" + op.target];
            if (op.op == "erase" || op.op == "resize" || op.op == "fis" ||
                (op.op == "fsync" && op.target.compare(0, kPackage.size(), kPackage) == 0))
                cuts.push_back({op.op, op.target, n});
            else if (op.op == "remove") {
                cuts.push_back({"before_remove", "@backup", n});
                cuts.push_back({"after_remove", "@backup", n});
            } else if (op.op == "write" && (n == 1 || n == writes[op.target] || n % write_stride == 0))
                cuts.push_back({op.op, op.target, n});
        }
        return cuts;
    }

    // The space of one package kind: every cut point with every retry; the
    // read faults in a run alone, and in each retry after a cut half-way
    // through the first partition written.
    std::vector<Case> cases_of(int kind, int write_stride) {
        std::vector<Case> cases;
        const Retry retries[] = {Retry::Same, Retry::SameGroup, Retry::Other, Retry::None};
        const std::vector<Cut> cuts = cut_points(kind, write_stride);
        for (Retry retry : retries) cases.push_back({kind, std::nullopt, std::nullopt, retry});
        for (const Cut &cut : cuts)
            for (Retry retry : retries) cases.push_back({kind, cut, std::nullopt, retry});
        std::vector<std::optional<Cut>> before_fault = {std::nullopt};
        std::map<std::string, int> writes;
        for (const Op &op : target(kind).ops)
            if (op.op == "write") ++writes[op.target];
        if (!writes.empty()) {
            const auto first = writes.begin();
            before_fault.push_back(Cut{"write", first->first, std::max(1, first->second / 2)});
        }
        // A fault in the only run, or in a retry after the cut.
        for (const std::optional<Cut> &cut : before_fault)
            for (int part = 0; part < kPartitions; ++part)
                for (bool backup : {false, true})
                    for (bool lasting : {false, true})
                        for (Retry retry : retries)
                            if ((retry == Retry::None) == !cut)
                                cases.push_back({kind, cut, ReadFault{part, backup, lasting}, retry});
        return cases;
    }

    std::map<std::pair<int, int>, Target> targets_;
};

constexpr int kFullWriteStride = 64;

// Runs the cases and reports every broken rule on its own line, then a
// count per package kind and rule.
void report(const std::vector<std::vector<std::string>> &results) {
    std::map<std::string, int> per_family;
    for (const auto &broken : results) {
        std::set<std::string> families;
        for (const std::string &line : broken) {
            ADD_FAILURE() << line;
            const std::string kind = line.substr(0, line.find('/'));
            const size_t colon = line.find(": I");
            families.insert(kind + " " + line.substr(colon + 2, 2));
        }
        for (const std::string &family : families) per_family[family]++;
    }
    for (const auto &[family, n] : per_family) std::printf("broken: %s in %d case(s)\n", family.c_str(), n);
}

// The sample the suite runs: for a few package kinds, the middle one of the
// cases whose cut begins with `cut` ("" for none) and whose read fault is
// `fault` ("" for none), with that retry. Only these kinds' uncut runs are
// made.
struct SamplePick {
    int kind;
    const char *cut;
    const char *fault;
    Retry retry;
};
const std::vector<SamplePick> &sample_picks() {
    static const std::vector<SamplePick> picks = {
        {1, "write:/dev/mtd2", "", Retry::Same},
        {2, "write:/dev/mtd0", "", Retry::Other},
        {5, "write:/dev/mtd4", "", Retry::SameGroup},
        {6, "fis:", "", Retry::Same},
        {7, "", "", Retry::None},
        {8, "", "", Retry::None},
        {0, "", "read:/dev/mtd1:once", Retry::None},
        // A read fault in a retry after a cut half-way through zImage: a
        // refusal that changes nothing, with the backup kept; a script's
        // boot loader the failed write's roll-back cannot verify (20).
        {0, "write:/dev/mtd1", "read:@backup/mtd_zImage:lasting", Retry::Same},
        {3, "write:/dev/mtd1", "read:/dev/mtd0:lasting", Retry::Other},
        {4, "write:/dev/mtd1", "read:/dev/mtd3:once", Retry::SameGroup},
    };
    return picks;
}

bool picked(const Case &c, const SamplePick &pick) {
    if (c.retry != pick.retry) return false;
    if (*pick.cut ? !c.cut || c.cut->label().rfind(pick.cut, 0) != 0 : c.cut.has_value()) return false;
    return *pick.fault ? c.fault && c.fault->label() == pick.fault : !c.fault;
}

TEST_F(FlashExploration, EveryRunEndsAtTheOldOrTheTargetFlash) {
    const char *mode = std::getenv("VELM_FLASH_EXPLORE");
    const char *only = std::getenv("VELM_FLASH_EXPLORE_CASE");
    const std::string how = mode ? mode : "sample";
    std::vector<Case> chosen;
    const int kinds = static_cast<int>(package_kinds().size());
    if (only) {
        const std::string kind_name = std::string(only).substr(0, std::string(only).find('/'));
        for (int kind = 0; kind < kinds; ++kind)
            if (kind_name == package_kinds()[static_cast<size_t>(kind)].name)
                for (const Case &c : cases_of(kind, kFullWriteStride))
                    if (c.name() == only) chosen.push_back(c);
        ASSERT_FALSE(chosen.empty()) << "no case named " << only;
    } else if (how == "full" || how == "count") {
        int shard = 0, shards = 1;
        if (const char *s = std::getenv("VELM_FLASH_EXPLORE_SHARD")) std::sscanf(s, "%d/%d", &shard, &shards);
        // Only the cases whose name holds this text (a family, rerun alone).
        const char *match = std::getenv("VELM_FLASH_EXPLORE_MATCH");
        size_t total = 0;
        for (int kind = 0; kind < kinds; ++kind) {
            const std::vector<Case> cases = cases_of(kind, kFullWriteStride);
            std::printf("%s: %zu cases\n", package_kinds()[static_cast<size_t>(kind)].name, cases.size());
            for (size_t i = 0; i < cases.size(); ++i)
                if (static_cast<int>((total + i) % static_cast<size_t>(shards)) == shard &&
                    (!match || cases[i].name().find(match) != std::string::npos))
                    chosen.push_back(cases[i]);
            total += cases.size();
        }
        std::printf("the whole space: %zu cases, this shard %zu\n", total, chosen.size());
        if (how == "count") return;
    } else {
        for (const SamplePick &pick : sample_picks()) {
            std::vector<Case> matching;
            for (const Case &c : cases_of(pick.kind, kFullWriteStride))
                if (picked(c, pick)) matching.push_back(c);
            ASSERT_FALSE(matching.empty()) << "no case of " << package_kinds()[static_cast<size_t>(pick.kind)].name
                                           << " for the sample pick " << pick.cut << pick.fault;
            chosen.push_back(matching[matching.size() / 2]);
        }
    }
    std::vector<std::vector<std::string>> results;
    for (const Case &c : chosen) {
        results.push_back(run_case(c));
        if (std::getenv("VELM_FLASH_EXPLORE_VERBOSE"))
            std::printf("%s %s\n", results.back().empty() ? "held" : "BROKEN", c.name().c_str());
        std::fflush(stdout);
    }
    std::printf("%zu cases run, %zu with a broken rule\n", chosen.size(),
                static_cast<size_t>(std::count_if(results.begin(), results.end(),
                                                  [](const auto &b) { return !b.empty(); })));
    report(results);
}

}  // namespace
