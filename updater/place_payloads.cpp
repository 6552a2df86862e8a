#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/child_wait.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "platform/platform.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"
#include "velm/core/proc.h"
#include "velm/updater/placement.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater");

namespace {

using velm::updater::flash::package_path;

constexpr char kArchive[] = "hda1.tgz";
constexpr char kExtracted[] = "VelmUpgrade.tar";
// The tar file while xz writes it: the installer of the next boot takes
// "VelmUpgrade.tar" as complete, so it gets that name only once xz is done.
constexpr char kExtracting[] = "VelmUpgrade.tar.partial";
constexpr char kMoved[] = "VelmUpgrade.tar.gz";
constexpr char kXz[] = "/usr/bin/xz";
constexpr char kMv[] = "/bin/mv";
// Room left on the volume beside the extracted system.
constexpr long long kReserveKB = 10240;
constexpr int kPlacedProgress = 70;

struct Payload {
    const char *file;    // in the package
    const char *placed;  // on the volume
};
constexpr Payload kOtherPayloads[] = {
    {"packages", "VelmUpgradePackages"},
    {"indexdb.tgz", "VelmUpgradeIndexdb.tgz"},
    {"velmtromek_img.tgz", "VelmUpgradeVelmtromekImg.tgz"},
};


std::string volume_path(const char *name) { return std::string(gszVolumePath) + "/" + name; }

bool present(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A payload replaces whatever holds its name on the volume: "mv -f" would
// put a folder inside an existing folder of that name (or inside the folder
// a link names), beside the stale payload of an earlier update, where the
// installer of the next boot does not look. A link is removed, never followed.
bool clear_destination(const std::string &path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec) return true;
    VELM_LOG(LOG_ERR, "remove %s fail [%s]", path.c_str(), ec.message().c_str());
    return false;
}

bool move(const std::string &from, const std::string &to) {
    // Run like the shell would have run it (same working directory, so a
    // relative volume path keeps its meaning), but from an argument vector.
    if (!clear_destination(to)) return false;
    if (velm::run_program({kMv, "-f", from, to}).ok()) return true;
    // Across file systems mv copies before it removes the source: a copy
    // cut short (a full volume) must not stay where the installer looks.
    clear_destination(to);
    return false;
}

// The archive is read by xz: a FIFO (or a device) in its place would hold
// the update up for ever, so only a regular file is taken.
bool archive_is_regular(const std::string &archive) {
    const velm::UniqueFd fd(open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (fd && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    VELM_LOG(LOG_ERR, "%s is not a regular file", archive.c_str());
    return false;
}

// The four extract sizes in KB; a sum beyond the range saturates. The
// appliance has no 128-bit integer: the sum runs in 64 bits (wrapping) and
// counts how often it crossed an end of the range, which gives the exact sum
// clamped to the range whatever the order of the signs.
long long extract_sum(const UPDT_PATCH_VERSION &patch) {
    long long sum = 0;
    int crossings = 0;  // +1 each time past LLONG_MAX, -1 each time past LLONG_MIN
    for (const long long size : {patch.extractsize, patch.packageextractsize, patch.indexdbextractsize,
                                 patch.velmtromekimgextractsize}) {
        if (__builtin_add_overflow(sum, size, &sum)) crossings += size > 0 ? 1 : -1;
    }
    if (crossings > 0) return LLONG_MAX;
    if (crossings < 0) return LLONG_MIN;
    return sum;
}

// Whether the volume has room for the extracted payloads and the reserve.
bool volume_has_room(const UPDT_PATCH_VERSION &patch) {
    const long long sum = extract_sum(patch);
    if (sum <= 0) {
        VELM_LOG(LOG_ERR, "Bad parameters %lld", sum);
        return false;
    }
    struct statfs st;
    if (statfs(gszVolumePath, &st) != 0) {
        VELM_LOG(LOG_ERR, "Failed to statfs %s [%m]", gszVolumePath);
        return false;
    }
    const unsigned long long free_kb =
        static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_bsize) / 1024;
    const unsigned long long required_kb = static_cast<unsigned long long>(sum) + kReserveKB;
    if (free_kb >= required_kb) return true;
    VELM_LOG(LOG_ERR, "Require %llu KB > free space %llu KB", required_kb, free_kb);
    return false;
}

// Progress of phase C for `bytes` of the tar file written: 0 to 70. A
// package that states no extract size shows 0; one that states too little
// stops at 70.
int extract_progress(long long bytes, long long extractsize_kb) {
    if (extractsize_kb <= 0) return 0;
    const long long percent = std::clamp(bytes / 1024 * 100 / extractsize_kb, 0LL, 100LL);
    return static_cast<int>(percent * 7 / 10);  // the extraction is 70% of phase C
}

// The xz child: decompresses the archive into the tar file, already open on
// `out`. Never returns.
[[noreturn]] void run_extraction(const std::string &archive, int out, const std::string &shown) {
    bool ok = dup2(out, STDOUT_FILENO) == STDOUT_FILENO;
    ok = ok && velm::run_program({kXz, "-cd", archive}, velm::RunOptions().with_out(velm::Stream::inherit())).ok();
    if (!ok) VELM_LOG(LOG_ERR, "UPDTExecute(%s) fail.", shown.c_str());
    _exit(ok ? 0 : 1);
}

// Polls the child once a second, showing how far the tar file has grown;
// true when it exited with 0.
bool wait_for_extraction(pid_t pid, int tar, long long extractsize_kb) {
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) {
            if (errno == EINTR) continue;
            return false;  // reaped elsewhere: its result is unknown
        }
        struct stat st;
        if (fstat(tar, &st) == 0) UPDTSetProgress('C', extract_progress(st.st_size, extractsize_kb));
        velm::platform::sleep_seconds(1);
    }
    // Killed (a signal's number reads as exit status 0): not done.
    if (WIFSIGNALED(status)) VELM_LOG(LOG_ERR, "xz child killed by signal %d", WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Puts the finished tar file under its name: synced first, so that after a
// power cut the name holds the whole file or nothing.
bool finish_extraction(int tar, const std::string &from, const std::string &to) {
    if (velm::platform::sync_file(tar, from.c_str()) != 0 || rename(from.c_str(), to.c_str()) != 0) {
        VELM_LOG(LOG_ERR, "cannot put %s in place [%m]", to.c_str());
        return false;
    }
    const velm::UniqueFd volume(open(gszVolumePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (volume) velm::platform::sync_file(volume.get(), gszVolumePath);
    return true;
}

bool extract(const std::string &archive, const UPDT_PATCH_VERSION &patch) {
    VELM_LOG(LOG_ERR, "Decompress hda1.tgz to VelmUpgrade.tar");
    const std::string tar = volume_path(kExtracted);
    const std::string partial = volume_path(kExtracting);
    // The tar file is always made new: whatever holds either name (a
    // leftover, or a link planted to redirect the write) goes first, and the
    // create neither reuses nor follows an entry.
    if (!clear_destination(tar) || !clear_destination(partial)) return false;
    const velm::UniqueFd out(
        open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
    if (!out) {
        VELM_LOG(LOG_ERR, "open %s fail [%m]", partial.c_str());
        return false;
    }
    const std::string shown = std::string(kXz) + " -cd " + archive + " > " + tar;
    // A parent that left SIGCHLD ignored would have the child reaped before
    // its result is known.
    const velm::proc::ChildWaitScope waitable;
    const int pid = VLIBCProcForkCloseIO();
    if (pid < 0) {
        VELM_LOG(LOG_ERR, "VLIBCProcFork fail" VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    if (pid == 0) run_extraction(archive, out.get(), shown);
    if (wait_for_extraction(pid, out.get(), patch.extractsize) && finish_extraction(out.get(), partial, tar))
        return true;
    clear_destination(partial);
    return false;
}

bool place_archive(const std::string &archive, const UPDT_PATCH_VERSION &patch, bool always_extract) {
    if (!archive_is_regular(archive)) return false;
    if (always_extract || volume_has_room(patch)) return extract(archive, patch);
    VELM_LOG(LOG_ERR, "Move hda1.tgz to VelmUpgrade.tar.gz");
    clear_destination(volume_path(kExtracting));  // what a cut extraction left
    return move(archive, volume_path(kMoved));
}

}  // namespace

extern "C" int UPDTPlacePayloads(const UPDT_PATCH_VERSION *pPatch, int alwaysExtract) {
    const UPDT_PATCH_VERSION patch = pPatch ? *pPatch : UPDT_PATCH_VERSION{};
    const std::string archive = package_path(kArchive);
    if (present(archive) && !place_archive(archive, patch, alwaysExtract != 0)) {
        // Nothing half-placed stays for the installer of the next boot.
        UPDTRemoveUpgradeFiles();
        return -1;
    }
    UPDTSetProgress('C', kPlacedProgress);
    for (const Payload &payload : kOtherPayloads) {
        const std::string from = package_path(payload.file);
        if (present(from) && !move(from, volume_path(payload.placed)))
            VELM_LOG(LOG_ERR, "mv %s to %s/%s fail.", payload.file, gszVolumePath, payload.placed);
    }
    return 0;
}
