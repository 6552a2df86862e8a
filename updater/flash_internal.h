// Private helpers of the MTD layer (updater/mtd/), the patch plan
// (flash_plan.cpp), the flash write (flash_write.cpp) and the
// eight-partition road (flash_msys.cpp).
#pragma once

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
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

// The new flash T laid out in full before anything is erased: an image
// that does not fit its partition is re-planned (blocks taken from the
// others) and every image read whole. False, logged as `func`, when no
// layout holds or an image cannot be read: nothing may then be erased.
[[nodiscard]] bool lay_out_target(const char *func);

// Whether every image the plan writes opens as a regular file without
// blocking and reads whole at its planned length (logged as `func`): what
// the write puts on the flash is at hand before the first erase.
[[nodiscard]] bool target_images_readable(const char *func);

// False, with a log line naming the two as `func`, when two of the records
// overlap on the flash (records of no size overlap nothing).
[[nodiscard]] bool records_apart(const char *func, const FIS_IMAGE_DESC *records, int count);

// ---- Flash write (flash_write.cpp) ----

// What "@backup" holds, judged once per run.
enum class KeptBackup {
    None,        // no complete backup
    ThisFlash,   // the complete backup of this flash's earlier state
    Foreign,     // a complete backup that cannot be this flash's: never used, never removed
    Unreadable,  // a copy, or what it is compared with, could not be read: never used, never removed
};

// Whether a comparison found the same bytes, other bytes, or could not read.
enum class Compare { Same, Differs, Unreadable };

// The old flash O of this run: the records and every partition's bytes of
// the backup it made or adopted, read whole before anything is erased.
struct OldFlash {
    std::vector<FIS_IMAGE_DESC> records;
    std::map<std::string, std::string> bytes;  // by record name
};

// Starts the judgement of "@backup" afresh (a new run of the flash steps).
void start_flash_run();

// Judges "@backup" once per run (later calls return the first verdict):
// complete when its FIS directory copy names every partition and each has
// its whole file; then this flash's earlier state only when backup_fits_flash
// says so, every copy read whole. Its records go to `records`. A foreign or
// unreadable one is logged, in the update log too.
KeptBackup earlier_backup(std::vector<FIS_IMAGE_DESC> &records);

// The names of the fixed partitions a run that made or adopted a backup may
// write (the package's images of them, the boot-loader script's settings):
// their bytes are no test of whose backup it is. Kept in the backup folder.
std::vector<std::string> partitions_written(const std::string &folder);

// Whether a complete backup's records can be this flash's earlier state. The
// updater never moves or resizes the fixed partitions, so a backup of this
// flash has every one of them at the place and size this flash has, and,
// unless a run could write them (`written`), its copies of vendor and RedBoot
// Config are byte for byte the flash's own (unit data: a backup of another
// unit of the same model differs there); and it lies within the chip this
// flash's FIS directory describes. Differs, with the reason logged as `func`,
// when any of that fails; Unreadable when something could not be read.
// (flash_backup_match.cpp)
Compare backup_fits_flash(const OldFlash &kept, const std::vector<std::string> &written, const char *func);

// Reads a regular file (opened without blocking, never a FIFO or a device)
// or a device whole through the platform layer; false with errno (EFBIG
// past `most` bytes).
[[nodiscard]] bool read_whole(const char *path, std::string &bytes, bool device, size_t most = SIZE_MAX);

// Compares a partition's first bytes with `bytes`, without progress.
Compare device_compare(const char *device, const std::string &bytes);

// Adopts the complete backup of this flash that the judgement found, once
// the plan is made: every partition the plan does not write is brought back
// to it (bit-exact O), and what this package may write is listed in it.
// False when the flash could not be brought back.
[[nodiscard]] bool use_kept_backup();

// The copy of a partition in the complete backup of an earlier, cut-off
// run that this run judged this flash's (read whole then), or null when the
// run has no such backup: a plan is then made against the flash.
const std::string *kept_backup_copy(const std::string &name);


// Runs a program (its path first) through an argument vector and waits; a
// run that does not exit with 0 is logged as "failed to execute cmd=[...]"
// for `func`. 0 or -1.
[[nodiscard]] int run_logged(const char *func, const std::vector<std::string> &argv);

}  // namespace velm::updater::flash
