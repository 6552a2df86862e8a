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

// Waits and the clock; tests speed waits up.
void sleep_seconds(unsigned seconds);
void sleep_milliseconds(unsigned milliseconds);
void sleep_microseconds(unsigned microseconds);
time_t now();

// Fault injection, for the simulated devices and the maker's calls: returns
// the errno a test asked the next call of `request` on `device` to fail with,
// or 0. Every call counts as one try (so "fail the 2nd erase of /dev/mtd1"
// works across processes of one sandbox).
int injected_fault(std::string_view request, std::string_view device);

}  // namespace velm::platform
