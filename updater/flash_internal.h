// Private helpers of the MTD layer, the patch planning and the flash write.
#pragma once

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "velm/updater/flash.h"

// A flash-write log line: "<source>:<line>(<function>) <text>".
#define FLASH_LOG(fmt, ...) \
    syslog(LOG_ERR, "%s:%d(%s) " fmt, kVelmSourceName, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace velm::updater::flash {

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens a device or image (never a controlling terminal, closed on exec).
inline Fd open_file(const char *path, int flags) { return Fd(::open(path, flags | O_CLOEXEC | O_NOCTTY)); }

// The eraseblock-rounded block count of a byte length.
inline int blocks_of(uint64_t bytes, uint32_t block) { return static_cast<int>((bytes + block - 1) / block); }

// Opens an MTD device read-write; a failure is logged as `func`.
Fd open_device_rw(const char *func, const char *device);

// Opens the device read-write and issues `request` (MEMERASE, MEMLOCK or
// MEMUNLOCK) over the whole partition, whose size MEMGETINFO gives. 0; -1
// when the device could not be opened or measured (logged as `func`); -2
// when the request itself failed (errno set, for the caller's own message).
int whole_partition_request(const char *func, const char *device, unsigned long request);

// The image and the device of one write or verification: the arguments
// checked, the image opened read-only and the device with `device_flags`.
// Failures are logged as `func`; false when either open failed.
bool open_image_and_device(const char *func, const char *file, const char *device, int64_t length, int block,
                           int device_flags, Fd &image, Fd &dev);

// Runs a program with an argument vector (argv[0] is the program path),
// standard input on /dev/null, and collects its standard output. Returns the
// exit status, or -1 when it could not be run or was ended by a signal.
int run_capture(const std::vector<std::string> &argv, std::string &out);

// Runs a program (its path first, then at most four arguments) through an
// argument vector and waits; a run that does not exit with 0 is logged as
// "failed to execute cmd=[...]" for `func`. 0 or -1.
int run_logged(const char *func, std::initializer_list<const char *> argv);

// "<gszUpdaterDir>/<name>".
std::string package_path(const char *name);
// The backup folder "<gszUpdaterDir>/@backup" and one record's backup file in it.
std::string backup_dir();
std::string backup_file(const char *record_name);

// Writes the progress of the flash write: P 60 + 40 * done / total. The
// record is rewritten only when its value changes, unless `force`.
void write_patch_progress(bool force = false);

// The FIS record's name as a bounded string (never reads past its 16 bytes).
std::string record_name(const FIS_IMAGE_DESC &record);

// Plans one entry against its record with gEraseBlockSize: the partition is
// kept when the package has no image for it (or the boot loader is
// unchanged), else its image is planned for writing. Logs as `func`.
// Returns the erase blocks the image needs (0 when kept), or -1.
int plan_entry(const char *func, UPDT_PATCH_ENTRY &entry, const FIS_IMAGE_DESC &record);

// The eight-partition flash: true when the working table holds its eight
// entries and `count` records cover them; else logs the parameter error.
bool msys_arguments_ok(const char *func, const void *records, int count);
// "/dev/mtd<index>".
std::string msys_device(int index);
// Copies a file onto partition `index` with dd, logged as `func`. 0 or -1.
int msys_write(const char *func, const std::string &source, int index);

// A simulated device's injected fault for this try, or 0 (always 0 on the appliance).
int injected_fault(const char *request, const char *device);

}  // namespace velm::updater::flash
