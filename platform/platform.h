// The platform layer: every kernel or hardware interface that a build
// machine lacks goes through here. On the appliance (a real character or
// block device, the appliance's own kernel) the real request is issued; on a
// device node that is a regular file -- the simulator's devices -- the
// request is answered from the file and a small description beside it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace velm::platform {

// A device request (ioctl). Same contract as ioctl(2): -1 with errno on
// failure. Requests are named by the kernel headers' symbols.
int device_request(int fd, unsigned long request, void *arg);

// The maker's system calls. 405 allocates (1) or frees (0) the MTD driver
// buffer; where the kernel has no such call the result is -1 with ENOSYS.
long maker_syscall(long number, long arg);

// fsync(2) of a file that is about to replace `path`; a test may make it fail
// (request "fsync", device `path`). Same contract as fsync.
int sync_file(int fd, std::string_view path);

// Waits and the clock; tests speed waits up.
void sleep_seconds(unsigned seconds);
void sleep_milliseconds(unsigned milliseconds);
void sleep_microseconds(unsigned microseconds);
time_t now();

// Fault injection, for the simulated devices and the maker's calls: returns
// the errno a test asked the next call of `request` on `device` to fail with,
// or 0. Every call counts as one try (so "fail the 2nd erase of /dev/mtd1"
// works across processes of one sandbox).
//
// Request names in use: the flash requests "getinfo", "erase", "lock",
// "unlock", "resize", "fis", and "write"/"read" of the flash writer (device
// "/dev/mtdN"); the eight-partition layout requests "getparts", "format" and
// "partition" (device "/dev/mtd0"); the block, ATA and SCSI requests by their
// kernel symbol ("BLKGETSIZE64", "HDIO_DRIVE_CMD", "SG_IO", ...; device "/dev/sdX");
// "EUNIT_SUPPORT", "EUP_STATE", "SUPERIO_READ", "SUPERIO_WRITE",
// "AUTO_POWER_ON" and "POWER_CTRL" on "/dev/velmbios"; "settimeofday" (device
// "") for the kernel time zone; "syscall405" (device "") for the maker's call
// 405, where kFaultSucceed makes the call succeed.
int injected_fault(std::string_view request, std::string_view device);

// An injected value that asks a call which would fail to succeed instead.
inline constexpr int kFaultSucceed = -1;

// The control files through which tests steer this layer. The directory
// exists only inside the sandbox; on the appliance nothing is injected and
// sleeps are real. One line per entry, fields separated by tabs:
//   faults  "<request>\t<device>\t<nth try, 0 = every try>\t<errno>"
//   tries   "<request>\t<device>\t<tries so far>" (kept by injected_fault)
//   sleep   "<factor>": waits last 1/factor of their time, 0 skips them
//   clock   "<microseconds>" skipped so far, added to now()
inline constexpr char kControlDir[] = "/.sandbox/platform";

}  // namespace velm::platform
