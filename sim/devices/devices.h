// The simulated appliance's devices and kernel (library velm_devices), lent
// to the platform layer by programs that run on a simulated appliance: the
// tests, the sandbox, velm-sim and the demo build of the updater. The
// shipping updater never links it.
//
// A device node that is a regular file stands in for the device: requests on
// it are answered from the file and a small description beside it (see
// families.h); anything else gets the real request.
#pragma once

#include <string_view>

namespace velm::platform {

namespace sim {
// Lends these stand-ins to the platform layer (platform/platform.h).
void install();
}  // namespace sim

// Fault injection: returns the errno a test asked the next call of `request`
// on `device` to fail with, or 0. While a fault names a try of a request on a
// device, every call of it counts as one try (so "fail the 2nd erase of
// /dev/mtd1" works across processes of one sandbox); other calls are not
// counted.
//
// Request names in use: the flash requests "getinfo", "erase", "lock",
// "unlock", "resize", "fis", and "write"/"read" of the data of a flash
// partition (one try per call of device_write/device_read; device
// "/dev/mtdN"); the eight-partition layout requests "getparts", "format" and
// "partition" (device "/dev/mtd0"); the block, ATA and SCSI requests by their
// kernel symbol ("BLKGETSIZE64", "HDIO_DRIVE_CMD", "SG_IO", ...; device "/dev/sdX");
// "EUNIT_SUPPORT", "EUP_STATE", "SUPERIO_READ", "SUPERIO_WRITE",
// "AUTO_POWER_ON" and "POWER_CTRL" on "/dev/velmbios"; "settimeofday" (device
// "") for the kernel time zone; "fsync" (device: the path the synced file
// is about to replace, or the file itself); "syscall405" (device "") for the maker's call
// 405, where kFaultSucceed makes the call succeed.
int injected_fault(std::string_view request, std::string_view device);

// The operation log, for tests that check the order of what the flash saw:
// while the control file "oplog" exists, each call appends one line
// "<op>\t<target>" to it ("erase", "resize", "fis", "unlock", "write",
// "read" on "/dev/mtdN"; "fsync" on the synced path). Absent (the default),
// nothing is logged.
void log_operation(std::string_view op, std::string_view target);

// An injected value that asks a call which would fail to succeed instead.
inline constexpr int kFaultSucceed = -1;
// An injected value that kills the calling process (SIGKILL) at that call,
// as a power cut would: for "write" before the data reaches the device, for
// the flash requests and "fsync" before the request is carried out.
inline constexpr int kFaultKill = -9;

// A file system that keeps no creation time (the maker's status calls then
// report 0), for this process.
void set_creation_time_unavailable(bool unavailable);

// The control files through which tests steer the simulated appliance. The
// directory exists only inside the sandbox. One line per entry, fields
// separated by tabs:
//   faults  "<request>\t<device>\t<nth try, 0 = every try>\t<errno>"
//   tries   "<request>\t<device>\t<tries so far>" (kept by injected_fault
//           for the requests a fault names by try)
//   sleep   "<factor>": waits last 1/factor of their time, 0 skips them
//   clock   "<microseconds>" skipped so far, added to now()
//   kernel_timezone  "<minutes west>\t<dst time>" of the last request
inline constexpr char kControlDir[] = "/.sandbox/platform";

}  // namespace velm::platform
