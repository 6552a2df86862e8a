// The flash write: the backup of every partition, the erase-write-verify of
// each planned image with three tries, the FIS directory entries, and the
// roll-back from the backup. One rule runs through it: the flash is never
// left without a good copy. The backup is complete and on disk before the
// first erase, a complete backup from an interrupted run is kept and used,
// and every write, the roll-back's included, is read back and compared.
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <tuple>

#include "common/diag.h"
#include "platform/platform.h"
#include "updater/flash_internal.h"
#include "common/rewrite.h"
#include "common/run.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::updater::flash {

int run_logged(const char *func, const std::vector<std::string> &argv) {
    // The line names the caller's function and this file's line twice.
    const int line = __LINE__;
    FailureLog log{kVelmSourceName, line,
                   std::string(func) + "(" + std::to_string(line) + "): failed to execute cmd=[%s], ret = %d"};
    return run_program(argv, RunOptions().with_failure_log(std::move(log))).ok() ? 0 : -1;
}

std::vector<FIS_IMAGE_DESC> read_directory(const char *path) {
    int used = 0;
    int count = VELMMTDGetPartitionInfo(path, nullptr, 0, &used);
    if (count < 1) return {};
    std::vector<FIS_IMAGE_DESC> records(static_cast<size_t>(count));
    if (VELMMTDGetPartitionInfo(path, records.data(), used, &used) != count) return {};
    return records;
}

namespace {

constexpr int kTries = 3;
constexpr char kFisName[] = "FIS Directory";
// The backup is made here and renamed to "@backup" once it is complete and
// on disk, so that "@backup" is always a whole copy of the flash.
constexpr char kBackupScratch[] = "@backup.tmp";

// The write reports its progress; the roll-back does not (it would run the
// value past 100).
bool g_reporting = true;

// This run adopted the complete backup of an earlier, cut-off run (and
// brought what its plan does not write back to it).
bool g_backup_adopted = false;

// This run made "@backup" itself.
bool g_backup_made = false;

// The verdict on "@backup", once per run, and the old flash O it gives:
// the write and the roll-back never judge again, so nothing they or the
// package's script change, and no read that fails later, can turn this
// flash's backup into another's or cost it.
std::optional<KeptBackup> g_verdict;
OldFlash g_old;

// The fixed partitions a run may write are listed in this file of the
// backup folder, one name a line.
constexpr char kWrittenList[] = "written";

// Writes the progress of the flash write: P 60 + 40 * done / total. The
// record is rewritten only when its value changes, unless `force`.
void write_patch_progress(bool force = false) {
    static int last_written = -1;
    if (!g_reporting) return;
    // Nothing to write at all (every image empty) counts as done.
    int value = 60 + static_cast<int>(gTotalPatchBytes > 0 ? 40 * gDonePatchBytes / gTotalPatchBytes : 40);
    if (!force && value == last_written) return;
    last_written = value;
    UPDTSetProgress('P', value);
}

// The image and the device of one write or verification: the arguments
// checked, the image opened read-only and the device with `device_flags`.
// Failures are logged as `func`; false when either open failed.
bool open_image_and_device(const char *func, const char *file, const char *device, int64_t length, int block,
                           int device_flags, Fd &image, Fd &dev) {
    if (!file || !device || length <= 0 || block <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", func, __LINE__);
        return false;
    }
    for (auto [path, flags, fd] : {std::tuple{file, O_RDONLY, &image}, std::tuple{device, device_flags, &dev}}) {
        *fd = open_file(path, flags);
        if (!*fd) {
            syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", kVelmSourceName, __LINE__, func, path, errno,
                   strerror(errno));
            return false;
        }
    }
    return true;
}

// Reads up to `want` bytes, retrying short reads; the count read, or -1.
// `from_device` reads through the platform layer.
ssize_t read_full(int fd, char *buf, size_t want, bool from_device) {
    size_t done = 0;
    while (done < want) {
        ssize_t got = from_device ? platform::device_read(fd, buf + done, want - done)
                                  : ::read(fd, buf + done, want - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

void log_short_image(const char *func, const char *file, int64_t copied, int64_t length) {
    syslog(LOG_ERR, "%s:%d(%s) read file [%s] only %lld bytes, %lld bytes needed: (%d) %s.", kVelmSourceName,
           __LINE__, func, file, static_cast<long long>(copied), static_cast<long long>(length), errno,
           strerror(errno));
}

// ---- The backup ----

// The FIS directory kept in a backup folder, read like the device's.
std::vector<FIS_IMAGE_DESC> read_directory_copy(const std::string &folder) {
    std::string path = folder + "/mtd_" + kFisName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return read_directory(path.c_str());
}

// The records of a complete backup in `folder`: its FIS directory copy names
// every partition, and each has its file, as long as the partition. Empty
// when the folder is no complete backup.
std::vector<FIS_IMAGE_DESC> complete_backup(const std::string &folder) {
    std::vector<FIS_IMAGE_DESC> records = read_directory_copy(folder);
    bool has_directory = false;
    for (const FIS_IMAGE_DESC &record : records) {
        std::string name = record_name(record);
        has_directory |= ::strcasecmp(name.c_str(), kFisName) == 0;
        struct stat st {};
        std::string file = folder + "/mtd_" + name;
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<uint64_t>(st.st_size) != record.size)
            return {};
    }
    return has_directory ? records : std::vector<FIS_IMAGE_DESC>{};
}

// Puts a file's or a folder's data on disk.
bool sync_path(const std::string &path, int flags) {
    Fd fd = open_file(path.c_str(), O_RDONLY | flags);
    if (fd && velm::platform::sync_file(fd.get(), path) == 0) return true;
    syslog(LOG_ERR, "%s(%d): fail to sync [%s], errno = %d", "UPDTBackupOldPartition", __LINE__, path.c_str(), errno);
    return false;
}

// Reads a backup folder's copies whole: the old flash O. False when one
// cannot be read (logged).
bool load_old_flash(const std::string &folder, const std::vector<FIS_IMAGE_DESC> &records, OldFlash &old) {
    old.records = records;
    old.bytes.clear();
    for (const FIS_IMAGE_DESC &record : records) {
        const std::string name = record_name(record), file = folder + "/mtd_" + name;
        std::string &bytes = old.bytes[name];
        if (!read_whole(file.c_str(), bytes, false) || bytes.size() != record.size) {
            syslog(LOG_ERR, "%s(%d): the backup copy [%s] cannot be read whole, errno = %d", "UPDTBackupOldPartition",
                   __LINE__, file.c_str(), errno);
            return false;
        }
    }
    return true;
}

// The fixed partitions this package may write: the images it carries of
// them, and the boot loader's settings when it has a boot-loader script.
std::vector<std::string> package_writes() {
    std::vector<std::string> names;
    struct stat st {};
    for (int i = 0; i < gPatchCount; ++i)
        if (UPDTIsFixedPartition(gPatchTable[i].name) && ::lstat(package_path(gPatchTable[i].file).c_str(), &st) == 0)
            names.emplace_back(gPatchTable[i].name);
    if (::lstat(package_path("uboot_do_upd.sh").c_str(), &st) == 0) names.emplace_back("RedBoot Config");
    return names;
}

// Adds what this package may write to the list in a backup folder, replaced
// whole and synced, before this run changes anything those names cover.
bool list_written(const std::string &folder) {
    std::vector<std::string> names = partitions_written(folder);
    bool grown = false;
    for (const std::string &name : package_writes())
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
            grown = true;
        }
    if (!grown) return true;
    std::string text;
    for (const std::string &name : names) text += name + "\n";
    TempFile scratch(folder + "/.written.XXXXXX");
    const std::string target = folder + "/" + kWrittenList;
    bool ok = scratch && ::write(scratch.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              velm::platform::sync_file(scratch.fd(), target) == 0 && scratch.close() &&
              scratch.rename_to(target.c_str());
    if (!ok) {
        syslog(LOG_ERR, "%s(%d): fail to list the partitions this update writes in [%s], errno = %d",
               "UPDTBackupOldPartition", __LINE__, target.c_str(), errno);
        return false;
    }
    return sync_path(folder, O_DIRECTORY);
}

// ---- One partition: erase, write or copy back, read back and compare ----

// One try at erasing, writing and verifying the image of one entry.
bool write_once(const UPDT_PATCH_ENTRY &entry, const char *device, const std::string &image, size_t attempt) {
    static const char kFunc[] = "UPDTDoPatch";
    if (VELMMTDUnlock(device) < 0) {
        syslog(LOG_ERR, "%s: unlock [%s] fail", kFunc, device);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, kFunc, device,
           attempt, kTries);
    if (VELMMTDErasePartition(device) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", kFunc);
        return false;
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, kFunc, device,
           attempt, kTries);
    if (UPDTCopyFile(image.c_str(), device, entry.datalen, 16384) < 0) return false;
    syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, kFunc, device,
           attempt, kTries);
    return UPDTVerifyFile(image.c_str(), device, entry.datalen, 8192) == 0;
}

// Copies a backup file back onto its partition with the write's three
// tries, read back and compared with `bytes`, the copy as read whole before
// the first erase: a copy that cannot be read never costs the partition.
bool restore_contents(const char *device, const std::string &backup, const std::string &bytes) {
    static const char kFunc[] = "UPDTRollBack";
    for (size_t attempt = 0; attempt < kTries; ++attempt) {
        if (VELMMTDUnlock(device) < 0) {
            syslog(LOG_ERR, "%s: unlock [%s] fail", kFunc, device);
            continue;
        }
        syslog(LOG_ERR, "%s:%d(%s) VELMMTDErasePartition(%s)...", kVelmSourceName, __LINE__, kFunc, device);
        if (VELMMTDErasePartition(device) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDErasePartition() fail", kFunc);
            continue;
        }
        // dd is fed the copy as read whole and judged, never the file again:
        // what is in the folder now may not be what was judged.
        syslog(LOG_ERR, "%s(%d): command=[/bin/dd of=\"%s\" bs=131072 iflag=fullblock] from [%s]", kFunc, __LINE__,
               device, backup.c_str());
        const std::string out = std::string("of=") + device;
        const FailureLog log{kVelmSourceName, __LINE__, std::string(kFunc) + ": failed to execute cmd=[%s], ret = %d"};
        if (!run_program({"/bin/dd", out, "bs=131072", "iflag=fullblock"},
                         RunOptions().with_input(bytes).with_failure_log(log))
                 .ok()) {
            syslog(LOG_ERR, "%s: dd [%s] fail", kFunc, device);
            continue;
        }
        // dd's exit status says nothing of what the flash holds.
        syslog(LOG_ERR, "%s:%d(%s) Verify MTD Partition(%s), [%zd/%d]...", kVelmSourceName, __LINE__, kFunc, device,
               attempt, kTries);
        if (device_compare(device, bytes) == Compare::Same) return true;
        syslog(LOG_ERR, "%s:%d(%s) compare file [%s] vs [%s] failed", kVelmSourceName, __LINE__, kFunc, backup.c_str(),
               device);
    }
    syslog(LOG_ERR, "%s:%d(%s) Try to Recover [%s] %d counts failed ...", kVelmSourceName, __LINE__, kFunc, device,
           kTries);
    return false;
}

// O's copy of a partition, read whole: the one read when the backup was
// judged or made, else read now. Null when it cannot be read (logged).
const std::string *old_bytes(const std::string &name, uint32_t size) {
    auto it = g_old.bytes.find(name);
    if (it != g_old.bytes.end() && it->second.size() == size) return &it->second;
    std::string bytes;
    const std::string file = backup_file(name.c_str());
    if (!read_whole(file.c_str(), bytes, false) || bytes.size() != size) {
        syslog(LOG_ERR, "%s(%d): the backup copy [%s] cannot be read whole; the partition is left alone",
               "UPDTRollBack", __LINE__, file.c_str());
        return nullptr;
    }
    return &(g_old.bytes[name] = std::move(bytes));
}

// Sets one FIS directory entry.
bool set_fis_entry(const char *name, uint32_t start, uint32_t size, uint32_t datalen) {
    VELM_MTD_FIS_ENTRY fis{};
    std::strncpy(fis.name, name, sizeof fis.name - 1);
    fis.start = start;
    fis.size = size;
    fis.datalen = datalen;
    return VELMMTDModifyFISEntry(gszDevMtdPartition, &fis) == 0;
}

// Restores one partition from its backup: place and size, contents, FIS entry.
// A FIS entry that cannot be set is left to the directory check after all
// partitions.
bool restore(int index, const FIS_IMAGE_DESC *records, int count) {
    static const char kFunc[] = "UPDTRollBack";
    const UPDT_PATCH_ENTRY &entry = gPatchTable[index];
    int idx = GetIdxByName(entry.name, records, count);
    if (idx < 0) {
        syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kFunc, __LINE__, index, entry.name);
        return false;
    }
    const FIS_IMAGE_DESC &record = records[idx];
    const char *device = SzUPDTGetDeviceByName(entry.name);
    if (!device) {
        syslog(LOG_ERR, "%s(%d): fail to get device path", kFunc, __LINE__);
        return false;
    }
    if (VELMMTDModifyPartitionSize(device, record.flash_base, record.size) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", kFunc);
        return false;
    }
    std::string name = record_name(record);
    const std::string *bytes = old_bytes(name, record.size);
    if (!bytes || !restore_contents(device, backup_file(name.c_str()), *bytes)) return false;
    if (!set_fis_entry(name.c_str(), record.flash_base, record.size, record.data_length))
        syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", kFunc);
    return true;
}

// The FIS directory must be exactly as backed up: entries that could not be
// set back, or anything else that differs, are mended by writing the whole
// directory back from the backup.
bool restore_directory() {
    static const char kFunc[] = "UPDTRollBack";
    const std::string backup = backup_file(kFisName);
    // The size O recorded for the directory, else the copy's own.
    const int idx = GetIdxByName(kFisName, g_old.records.data(), static_cast<int>(g_old.records.size()));
    struct stat st {};
    if (idx < 0 && (::stat(backup.c_str(), &st) != 0 || st.st_size <= 0)) {
        syslog(LOG_ERR, "%s(%d): no backup of the FIS directory [%s]", kFunc, __LINE__, backup.c_str());
        return false;
    }
    const uint32_t size = idx >= 0 ? g_old.records[static_cast<size_t>(idx)].size : static_cast<uint32_t>(st.st_size);
    const std::string *bytes = old_bytes(kFisName, size);
    if (!bytes) return false;
    if (device_compare(gszDevMtdPartition, *bytes) == Compare::Same) return true;
    syslog(LOG_ERR, "%s(%d): the FIS directory differs from its backup; writing it back whole", kFunc, __LINE__);
    if (restore_contents(gszDevMtdPartition, backup, *bytes)) return true;
    syslog(LOG_ERR, "%s(%d): the FIS directory could not be brought back; the backup is kept", kFunc, __LINE__);
    return false;
}

// ---- Partitions kept by a plan made against an earlier run's backup ----

// The flash's FIS directory names the backup's partitions in the backup's
// order (their places and sizes may differ); else it is written back whole
// from the backup, so that each entry can then be set. The directory as it
// then stands, or empty when it could not be brought back.
std::vector<FIS_IMAGE_DESC> directory_like_backup(const std::vector<FIS_IMAGE_DESC> &kept, const char *func) {
    std::vector<FIS_IMAGE_DESC> now = read_directory(gszDevMtdPartition);
    bool same = now.size() == kept.size();
    for (size_t i = 0; same && i < kept.size(); ++i) same = record_name(now[i]) == record_name(kept[i]);
    if (same) return now;
    syslog(LOG_ERR, "%s(%d): the FIS directory does not name the partitions of the backup; writing it back whole",
           func, __LINE__);
    if (!restore_directory()) return {};
    return read_directory(gszDevMtdPartition);
}

// Brings one partition back to O's copy: its place and size, its contents
// (compared first and copied back only when they differ or cannot be read)
// and its FIS entry, set only when `now`, the directory as it stands, has
// another.
bool bring_back(const FIS_IMAGE_DESC &record, const std::vector<FIS_IMAGE_DESC> &now, const char *func) {
    const std::string name = record_name(record), backup = backup_file(name.c_str());
    const char *device = SzUPDTGetDeviceByName(name.c_str());
    const std::string *bytes = old_bytes(name, record.size);
    if (!device || !bytes) {
        syslog(LOG_ERR, "%s(%d): no backup or device for the partition [%s]", func, __LINE__, name.c_str());
        return false;
    }
    if (VELMMTDModifyPartitionSize(device, record.flash_base, record.size) < 0) {
        syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", func);
        return false;
    }
    if (device_compare(device, *bytes) != Compare::Same) {
        syslog(LOG_ERR, "%s(%d): the kept partition [%s] differs from the backup of the earlier run; copying it back",
               func, __LINE__, name.c_str());
        if (!restore_contents(device, backup, *bytes)) return false;
    }
    const int at = now.empty() ? -1 : GetIdxByName(name.c_str(), now.data(), static_cast<int>(now.size()));
    if (at >= 0 && now[static_cast<size_t>(at)].flash_base == record.flash_base &&
        now[static_cast<size_t>(at)].size == record.size && now[static_cast<size_t>(at)].data_length == record.data_length)
        return true;
    if (set_fis_entry(name.c_str(), record.flash_base, record.size, record.data_length)) return true;
    syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", func);
    return false;
}

// Brings back one partition of the patch table that this run did not write
// (the boot-loader script's) when it differs from O.
bool bring_back_entry(int index) {
    const UPDT_PATCH_ENTRY &entry = gPatchTable[index];
    const int idx = GetIdxByName(entry.name, g_old.records.data(), static_cast<int>(g_old.records.size()));
    if (idx < 0) return false;
    return bring_back(g_old.records[static_cast<size_t>(idx)], read_directory(gszDevMtdPartition), "UPDTRollBack");
}

// Whether the plan writes the partition of this name.
bool planned_for_writing(const std::string &name) {
    for (int i = 0; i < gPatchCount; ++i)
        if (::strcasecmp(gPatchTable[i].name, name.c_str()) == 0) return gPatchTable[i].fneedupdate != 0;
    return false;
}

// Every partition the plan does not write made bit-exact O again, with its
// place and FIS entry: what an earlier, cut-off run changed of it, wherever
// it was cut. (What the plan writes is written whole anyway.) Every one is
// tried, even after one that fails.
bool bring_back_old_flash(const char *func) {
    const std::vector<FIS_IMAGE_DESC> now = directory_like_backup(g_old.records, func);
    bool whole = !now.empty();
    for (const FIS_IMAGE_DESC &record : g_old.records) {
        const std::string name = record_name(record);
        if (::strcasecmp(name.c_str(), kFisName) != 0 && !planned_for_writing(name) && !bring_back(record, now, func))
            whole = false;
    }
    return whole;
}

// Adopts this flash's complete backup an earlier, cut-off run left: it is
// the old flash O of this run too. Once the plan is made, and before the
// boot-loader script or any write, every partition the plan does not write
// is brought back to it, so that this run goes on as the first run would
// have on O, whatever it then writes.
bool adopt_earlier_backup() {
    g_backup_adopted = true;
    static const char kMessage[] =
        "Found the complete flash backup of an earlier, unfinished update: it is kept and used for this update.";
    syslog(LOG_ERR, "%s(%d): keep the complete backup [%s] of an earlier run; it is used, not replaced",
           "UPDTBackupOldPartition", __LINE__, backup_dir().c_str());
    UPDTWriteLog(kMessage);
    const QuietProgress quiet;
    if (!bring_back_old_flash("UPDTBackupOldPartition")) {
        syslog(LOG_ERR, "%s(%d): the flash could not be brought back to the backup of the earlier run",
               "UPDTBackupOldPartition", __LINE__);
        return false;
    }
    return list_written(backup_dir());
}

// The partitions the roll-back brings back: every one this run wrote, and
// those the package's boot-loader script may have written.
bool rolled_back(const UPDT_PATCH_ENTRY &entry) {
    if (entry.fneedupdate) return true;
    struct stat st {};
    const bool script = ::lstat(package_path("uboot_do_upd.sh").c_str(), &st) == 0;
    return script && (std::strcmp(entry.file, "RedBoot.msys") == 0 || ::strcasecmp(entry.name, "RedBoot Config") == 0);
}

}  // namespace

QuietProgress::QuietProgress() : reporting_(g_reporting), done_(gDonePatchBytes) { g_reporting = false; }

QuietProgress::~QuietProgress() {
    g_reporting = reporting_;
    gDonePatchBytes = done_;
}

void start_flash_run() {
    g_verdict.reset();
    g_old = {};
    g_backup_made = g_backup_adopted = false;
}

KeptBackup earlier_backup(std::vector<FIS_IMAGE_DESC> &records) {
    if (g_verdict) {
        records = g_old.records;
        return *g_verdict;
    }
    const std::string folder = backup_dir();
    Compare fits = Compare::Same;
    // A directory copy that is there but cannot be read may be the only
    // copy of the old flash: unknown, never absent.
    std::string copy;
    const std::string fis_copy = folder + "/mtd_" + kFisName;
    struct stat st {};
    const bool unreadable =
        ::lstat(fis_copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !read_whole(fis_copy.c_str(), copy, false);
    records = unreadable ? std::vector<FIS_IMAGE_DESC>{} : complete_backup(folder);
    g_old = {};
    if (unreadable) {
        fits = Compare::Unreadable;
    } else if (records.empty()) {
        return *(g_verdict = KeptBackup::None);
    } else {
        // Every copy read whole first: O must be at hand before anything is
        // erased, and a copy that cannot be read says nothing of whose it is.
        fits = load_old_flash(folder, records, g_old)
                   ? backup_fits_flash(g_old, partitions_written(folder), "UPDTBackupOldPartition")
                   : Compare::Unreadable;
    }
    if (fits == Compare::Same) return *(g_verdict = KeptBackup::ThisFlash);
    g_old = {};
    if (fits == Compare::Unreadable) {
        syslog(LOG_ERR, "%s(%d): the complete backup [%s] or this flash cannot be read to judge it; nothing is "
               "written and the backup is kept",
               "UPDTBackupOldPartition", __LINE__, folder.c_str());
        UPDTWriteLog("The flash backup in @backup or the flash could not be read: the update is stopped, nothing "
                     "was changed and the backup is kept.");
        return *(g_verdict = KeptBackup::Unreadable);
    }
    // Used, it would write another flash's partitions and layout here; as
    // the other flash's only copy, or a leftover someone may need, it stays.
    syslog(LOG_ERR, "%s(%d): the complete backup [%s] is not this flash's earlier state; refusing to use it, "
           "nothing is written and the backup is kept",
           "UPDTBackupOldPartition", __LINE__, folder.c_str());
    UPDTWriteLog("Found a flash backup in @backup that is not of this unit's flash: the update is stopped, "
                 "nothing was changed and the backup is kept.");
    return *(g_verdict = KeptBackup::Foreign);
}

const std::string *kept_backup_copy(const std::string &name) {
    if (g_verdict != KeptBackup::ThisFlash || g_backup_made) return nullptr;
    auto it = g_old.bytes.find(name);
    return it == g_old.bytes.end() ? nullptr : &it->second;
}

bool use_kept_backup() { return adopt_earlier_backup(); }

std::vector<std::string> partitions_written(const std::string &folder) {
    std::vector<std::string> names;
    std::string text;
    const std::string path = folder + "/" + kWrittenList;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !read_whole(path.c_str(), text, false)) return names;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

bool read_whole(const char *path, std::string &bytes, bool device, size_t most) {
    bytes.clear();
    Fd fd = device ? open_file(path, O_RDONLY) : open_regular(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (!fd) return false;
    char block[65536];
    for (;;) {
        ssize_t got = platform::device_read(fd.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (static_cast<size_t>(got) > most - bytes.size()) {
            errno = EFBIG;
            return false;
        }
        bytes.append(block, static_cast<size_t>(got));
    }
}

Compare device_compare(const char *device, const std::string &bytes) {
    Fd fd = open_file(device, O_RDONLY);
    if (!fd) return Compare::Unreadable;
    std::string block(8192, '\0');
    for (size_t at = 0; at < bytes.size();) {
        const size_t want = std::min(block.size(), bytes.size() - at);
        ssize_t got = read_full(fd.get(), block.data(), want, true);
        if (got < 0) return Compare::Unreadable;
        if (static_cast<size_t>(got) != want || bytes.compare(at, want, block, 0, want) != 0) return Compare::Differs;
        at += want;
    }
    return Compare::Same;
}

}  // namespace velm::updater::flash

using namespace velm::updater::flash;

// Runs a fixed command line through the shell; text from outside must never
// reach it (run such programs with an argument vector instead).
extern "C" int UPDTExecute(const char *szCommand) {
    if (!szCommand) return -1;
    // The one runner waits inside the child-wait scope, so the status holds
    // even when the caller ignores SIGCHLD.
    const velm::RunResult result = velm::run_program(
        {"/bin/sh", "-c", szCommand},
        velm::RunOptions().with_out(velm::Stream::inherit()).with_err(velm::Stream::inherit()));
    const int ret = result.status;
    if (ret != 0) {  // ended by a signal counts as a failure too
        VELM_LOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCommand, ret);
        return -1;
    }
    return 0;
}

extern "C" int UPDTBackupOldPartition(const FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    const std::string folder = backup_dir();
    // The first step of a run on the flash: "@backup" is judged afresh.
    start_flash_run();
    std::vector<FIS_IMAGE_DESC> kept;
    switch (earlier_backup(kept)) {
        case KeptBackup::Foreign:
        case KeptBackup::Unreadable:
            return -1;
        case KeptBackup::ThisFlash:
            // The plan made anew against it, then the flash brought back to
            // it but for what the plan writes.
            return UPDTInitPatchInfo(kept.data(), static_cast<int>(kept.size())) == 0 && adopt_earlier_backup() ? 0
                                                                                                                : -1;
        case KeptBackup::None:
            break;
    }

    // A fresh, empty scratch folder (and no half-made "@backup" of an older
    // program, which would pass for a backup). The package directory comes
    // from the command line, so it goes to rm and mkdir as one argument each.
    const std::string scratch = package_path(kBackupScratch);
    syslog(LOG_ERR, "szCmd=[/bin/rm -rf %s %s; /bin/mkdir -p %s]", folder.c_str(), scratch.c_str(), scratch.c_str());
    if (run_logged(__func__, {"/bin/rm", "-rf", folder, scratch}) < 0 ||
        run_logged(__func__, {"/bin/mkdir", "-p", scratch}) < 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        std::string name = record_name(pRecords[i]);
        const char *device = SzUPDTGetDeviceByName(name.c_str());
        if (!device) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        std::string copy = scratch + "/mtd_" + name;
        std::string in = std::string("if=") + device, out = "of=" + copy;
        syslog(LOG_ERR, "%s(%d): command=[/bin/dd if=\"%s\" of=\"%s\" bs=16384]", __func__, __LINE__, device,
               copy.c_str());
        if (run_logged(__func__, {"/bin/dd", in, out, "bs=16384"}) < 0) return -1;
        UPDTSetProgress('P', 30 + 5 * i);
    }
    // On disk before the flash is touched, then in place in one step; the
    // copies read back whole are the old flash O of this run.
    for (int i = 0; i < count; ++i)
        if (!sync_path(scratch + "/mtd_" + record_name(pRecords[i]), 0)) return -1;
    if (!list_written(scratch) || !sync_path(scratch, O_DIRECTORY)) return -1;
    OldFlash old;
    if (!load_old_flash(scratch, std::vector<FIS_IMAGE_DESC>(pRecords, pRecords + count), old)) return -1;
    if (::rename(scratch.c_str(), folder.c_str()) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to rename [%s] to [%s], errno = %d", __func__, __LINE__, scratch.c_str(),
               folder.c_str(), errno);
        return -1;
    }
    g_old = std::move(old);
    g_verdict = KeptBackup::ThisFlash;
    g_backup_made = true;
    return sync_path(gszUpdaterDir, O_DIRECTORY) ? 0 : -1;
}

extern "C" int UPDTDoPatch(FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // The layout and every image whole before the first erase (the entry
    // has laid them out already; a direct caller may not have).
    if (!lay_out_target(__func__)) return -1;

    gTotalPatchBytes = 0;
    for (int i = 0; i < gPatchCount; ++i)
        if (gPatchTable[i].fneedupdate) gTotalPatchBytes += 2 * static_cast<int64_t>(gPatchTable[i].datalen);

    g_reporting = true;
    int64_t written_before = 0;
    for (int i = 0; i < gPatchCount; ++i) {
        const UPDT_PATCH_ENTRY &entry = gPatchTable[i];
        if (!entry.fneedupdate) {
            syslog(LOG_ERR, "%s: skip updating [%s]", __func__, entry.name);
            continue;
        }
        const char *device = SzUPDTGetDeviceByName(entry.name);
        if (!device) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        if (VELMMTDModifyPartitionSize(device, entry.start, entry.size) < 0) {
            syslog(LOG_ERR, "%s: VELMMTDModifyPartitionSize() fail", __func__);
            return -1;
        }
        std::string image = package_path(entry.file);
        bool written = false;
        for (size_t attempt = 0; attempt < kTries && !written; ++attempt) {
            gDonePatchBytes = written_before;
            write_patch_progress(true);
            written = write_once(entry, device, image, attempt);
        }
        if (!written) {
            FLASH_LOG("Try to Update [%s] %zd counts failed ...", device, static_cast<size_t>(kTries));
            return -1;
        }
        written_before += 2 * static_cast<int64_t>(entry.datalen);
        if (!set_fis_entry(entry.name, entry.start, entry.size, entry.datalen)) {
            syslog(LOG_ERR, "%s: VELMMTDModifyFISEntry() fail", __func__);
            return -1;
        }
        syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, entry.name);
    }
    return 0;
}

extern "C" int UPDTCopyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock) {
    Fd in, out;
    if (!open_image_and_device(__func__, szFile, szDevice, length, cbBlock, O_WRONLY, in, out)) return -1;
    std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(cbBlock)]);
    if (!block) {
        FLASH_LOG("malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(cbBlock), ENOMEM, strerror(ENOMEM));
        return -1;
    }
    int64_t copied = 0;
    for (;;) {
        ssize_t got = ::read(in.get(), block.get(), static_cast<size_t>(cbBlock));
        if (got < 0) {
            if (errno == EINTR) continue;
            FLASH_LOG("read file [%s] error: (%d) %s.", szFile, errno, strerror(errno));
            return -1;
        }
        if (got == 0) break;
        // A device that takes only part of a block has failed the write.
        ssize_t put = velm::platform::device_write(out.get(), block.get(), static_cast<size_t>(got));
        if (put != got) {
            int err = put < 0 ? errno : EIO;
            FLASH_LOG("write file [%s] error: (%d) %s.", szDevice, err, strerror(err));
            return -1;
        }
        copied += got;
        gDonePatchBytes += got;
        write_patch_progress();
    }
    if (copied < length) log_short_image(__func__, szFile, copied, length);
    return 0;
}

extern "C" int UPDTVerifyFile(const char *szFile, const char *szDevice, int64_t length, int cbBlock) {
    Fd file, device;
    if (!open_image_and_device(__func__, szFile, szDevice, length, cbBlock, O_RDONLY, file, device)) return -1;
    size_t block = static_cast<size_t>(cbBlock);
    std::unique_ptr<char[]> expected(new (std::nothrow) char[block]);
    std::unique_ptr<char[]> actual(new (std::nothrow) char[block]);
    if (!expected || !actual) {
        FLASH_LOG("malloc [%zd] fail: (%d) %s.", static_cast<ssize_t>(2 * block), ENOMEM, strerror(ENOMEM));
        return -1;
    }
    int64_t offset = 0;
    for (;;) {
        ssize_t got = read_full(file.get(), expected.get(), block, false);
        if (got < 0) {
            FLASH_LOG("read file [%s] error: (%d) %s.", szFile, errno, strerror(errno));
            return -1;
        }
        if (got == 0) break;
        ssize_t have = read_full(device.get(), actual.get(), static_cast<size_t>(got), true);
        if (have != got) {
            int err = have < 0 ? errno : EIO;
            FLASH_LOG("read file [%s] error: (%d) %s.", szDevice, err, strerror(err));
            return -1;
        }
        if (std::memcmp(expected.get(), actual.get(), static_cast<size_t>(got)) != 0) {
            FLASH_LOG("compare file [%s] vs [%s] error at offset 0x%lld", szFile, szDevice,
                      static_cast<long long>(offset));
            return -1;
        }
        offset += got;
        gDonePatchBytes += got;
        write_patch_progress();
    }
    if (offset < length) log_short_image(__func__, szFile, offset, length);
    return 0;
}

extern "C" int UPDTRollBack(const FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // Back to O, judged once in this run: the write's own changes and
    // whatever the package's boot-loader script may have changed.
    std::vector<FIS_IMAGE_DESC> kept;
    if (!g_backup_made && !g_backup_adopted && earlier_backup(kept) != KeptBackup::ThisFlash) {
        syslog(LOG_ERR, "%s(%d): no backup of this flash to roll back from", __func__, __LINE__);
        return -1;
    }
    const std::vector<FIS_IMAGE_DESC> &records = g_old.records;
    const int records_count = static_cast<int>(records.size());
    if (records.empty()) return -1;

    g_reporting = false;
    // Every partition that can be restored is, even after one that cannot:
    // stopping would leave the rest half-written.
    int result = 0;
    for (int i = 0; i < gPatchCount; ++i) {
        if (!rolled_back(gPatchTable[i])) {
            syslog(LOG_ERR, "%s: skip recoverying [%s]", __func__, gPatchTable[i].name);
            continue;
        }
        if (gPatchTable[i].fneedupdate ? !restore(i, records.data(), records_count) : !bring_back_entry(i))
            result = -1;
    }
    if (!restore_directory()) result = -1;
    g_reporting = true;
    return result;
}
