// The platform layer: every kernel or hardware interface that a build
// machine lacks goes through here. The product issues the real requests;
// a program that runs on a simulated appliance (the tests, the sandbox, the
// demo build of the updater) lends the layer its stand-ins first, so that no
// regular file at a device path can turn a real request into a simulated one
// in the shipping program.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <ctime>
#include <string_view>

namespace velm::platform {

// A device request (ioctl). Same contract as ioctl(2): -1 with errno on
// failure. Requests are named by the kernel headers' symbols.
int device_request(int fd, unsigned long request, void *arg);

// Reads and writes of a device's data: read(2) and write(2), short counts
// included. The flash writer uses them so that what the device really took
// is what it checks.
ssize_t device_read(int fd, void *buf, size_t count);
ssize_t device_write(int fd, const void *buf, size_t count);

// The maker's system calls. 405 allocates (1) or frees (0) the MTD driver
// buffer; where the kernel has no such call the result is -1 with ENOSYS.
long maker_syscall(long number, long arg);

// fsync(2) of a file that is about to replace `path`. Same contract as fsync.
int sync_file(int fd, std::string_view path);

// Waits and the clock.
void sleep_seconds(unsigned seconds);
void sleep_milliseconds(unsigned milliseconds);
void sleep_microseconds(unsigned microseconds);
time_t now();

// What a simulated appliance puts in place of the kernel and the hardware.
// Every member may be null (the real call is made).
struct StandIns {
    int (*device_request)(int fd, unsigned long request, void *arg);
    ssize_t (*device_read)(int fd, void *buf, size_t count);
    ssize_t (*device_write)(int fd, const void *buf, size_t count);
    long (*maker_syscall)(long number, long arg);  // off the appliance's architecture
    // Given a wait in microseconds, how long to really wait; the rest counts
    // as time gone by for now().
    long long (*wait)(long long micros);
    long long (*skipped_micros)();
    int (*set_kernel_timezone)(int minutes_west, int dst_time);  // off the appliance's architecture
    bool (*creation_time_hidden)();
    int (*sync_file)(int fd, std::string_view path);
    int (*serial_line_apply)(int fd, const struct termios &settings);
    long (*maker_call413)(const char *path, long number, long mode);  // off the appliance's architecture
};

// Lends the layer its stand-ins (null: none). Called once, before any
// request, by programs built for a simulated appliance only.
void use_stand_ins(const StandIns *stand_ins);
const StandIns *stand_ins();

}  // namespace velm::platform
