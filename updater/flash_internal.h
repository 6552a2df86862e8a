// Private helpers of the MTD layer (updater/mtd/), the patch plan
// (flash_plan.cpp), the flash write (flash_write.cpp) and the
// eight-partition road (flash_msys.cpp).
#pragma once

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/owners.h"
#include "updater/internal.h"
#include "velm/updater/flash.h"

// A flash-write log line: "<source>:<line>(<function>) <text>".
#define FLASH_LOG(fmt, ...) \
    syslog(LOG_ERR, "%s:%d(%s) " fmt, kVelmSourceName, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace velm::updater::flash {

// An owned descriptor.
using Fd = velm::UniqueFd;

// Opens a device or image (never a controlling terminal, closed on exec).
[[nodiscard]] inline Fd open_file(const char *path, int flags) {
    return Fd(::open(path, flags | O_CLOEXEC | O_NOCTTY));
}

// The eraseblock-rounded block count of a byte length.
inline int blocks_of(uint64_t bytes, uint32_t block) { return static_cast<int>((bytes + block - 1) / block); }

// The FIS record's name as a bounded string (never reads past its 16 bytes).
inline std::string record_name(const FIS_IMAGE_DESC &record) {
    return std::string(record.name, ::strnlen(record.name, sizeof record.name));
}

// "<gszUpdaterDir>/<name>".
inline std::string package_path(const char *name) { return std::string(gszUpdaterDir) + "/" + name; }

// The backup folder "<gszUpdaterDir>/@backup" and one record's backup file in it.
inline std::string backup_dir() { return package_path("@backup"); }
inline std::string backup_file(const char *record_name) { return backup_dir() + "/mtd_" + record_name; }

// ---- MTD layer (updater/mtd/mtd_device_access.cpp) ----

// Opens an MTD device read-write; a failure is logged as `func`.
[[nodiscard]] Fd open_device_rw(const char *func, const char *device);

// Opens the device read-write and issues `request` (MEMERASE, MEMLOCK or
// MEMUNLOCK) over the whole partition, whose size MEMGETINFO gives. 0; -1
// when the device could not be opened or measured (logged as `func`); -2
// when the request itself failed (errno set, for the caller's own message).
[[nodiscard]] int whole_partition_request(const char *func, const char *device, unsigned long request);

// ---- Reading devices and directories (flash_write.cpp) ----

// While one lives, what is read or written on the flash is no part of the
// write's progress: no progress record, and the count of bytes done stays.
class QuietProgress {
public:
    QuietProgress();
    ~QuietProgress();
    QuietProgress(const QuietProgress &) = delete;
    QuietProgress &operator=(const QuietProgress &) = delete;

private:
    bool reporting_;
    int64_t done_;
};

// The records of a FIS directory (the flash's, or a copy of it), or empty
// when it is unreadable or holds none.
std::vector<FIS_IMAGE_DESC> read_directory(const char *path);

// ---- Patch plan (flash_plan.cpp) ----

// Plans one entry against its record with gEraseBlockSize: the partition is
// kept when the package has no image for it (or the boot loader is
// unchanged), else its image is planned for writing. Logs as `func`.
// Returns the erase blocks the image needs (0 when kept), or -1.
[[nodiscard]] int plan_entry(const char *func, UPDT_PATCH_ENTRY &entry, const FIS_IMAGE_DESC &record);

// False, with a log line naming the two as `func`, when two of the records
// overlap on the flash (records of no size overlap nothing).
[[nodiscard]] bool records_apart(const char *func, const FIS_IMAGE_DESC *records, int count);

// ---- Flash write (flash_write.cpp) ----

// What "@backup" holds.
enum class KeptBackup {
    None,       // no complete backup
    ThisFlash,  // the complete backup of this flash's earlier state
    Foreign,    // a complete backup that cannot be this flash's: never used, never removed
};

// Judges "@backup": complete when its FIS directory copy names every
// partition and each has its whole file; then this flash's earlier state
// only when backup_fits_flash says so. The records of a complete backup go to
// `records`. A foreign one is logged, in the update log too.
KeptBackup earlier_backup(std::vector<FIS_IMAGE_DESC> &records);

// Whether a complete backup's records can be this flash's earlier state. The
// updater never moves, resizes or writes the fixed partitions, so a backup of
// this flash has every one of them at the place and size this flash has, and
// its copies of vendor and RedBoot Config are byte for byte the flash's own
// (unit data: a backup of another unit of the same model differs there); and
// it lies within the chip this flash's FIS directory describes. False, with
// the reason logged as `func`, when any of that fails or cannot be read.
// (flash_backup_match.cpp)
bool backup_fits_flash(const std::vector<FIS_IMAGE_DESC> &kept, const char *func);

// Whether this run uses the complete backup an earlier, cut-off run left
// (true: logged, and UPDTDoPatch and UPDTRollBack also bring every
// partition the plan keeps, and its FIS entry, back to the backup's copy,
// since the earlier run may have changed it). UPDTBackupOldPartition sets it
// too: true when it adopts such a backup, false when it makes a new one.
void use_earlier_backup(bool used);
// Whether this run plans against such a backup: what it writes is then
// decided against the backup's content, never the flash's.
bool earlier_backup_used();

// Runs a program (its path first) through an argument vector and waits; a
// run that does not exit with 0 is logged as "failed to execute cmd=[...]"
// for `func`. 0 or -1.
[[nodiscard]] int run_logged(const char *func, const std::vector<std::string> &argv);

}  // namespace velm::updater::flash
