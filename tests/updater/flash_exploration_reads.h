// The exploration's watch on the updater's reads of its own files: the
// package's images and the copies in "@backup" are plain files, read with
// read(2), so no simulated device sees them. This test program alone defines
// read(2) (include this header in one file only): it passes every call on,
// and, while `g_watching` is set (in the child that runs one update), it
// - fails the reads of one file under the package folder with EIO, always
//   or once (a bad sector on the data disk), and
// - appends "whole\t<path>" to the simulator's operation log whenever a
//   read reaches the end of such a file, so that the log tells whether an
//   image or a backup copy was read whole before a partition was erased.
// The same is done for dd by the stand-in in flash_exploration_test.cpp.
// Reads through stdio inside the C library are not seen.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/devices.h"

namespace velm::test::explore {

// The folder whose files are watched.
inline constexpr char kWatchedFolder[] = "/volume1/@upgrade/";
// While this file exists, the one-shot fault has not struck yet; it holds the
// path of the failing file (shared with the dd stand-in).
inline constexpr char kOneShotMarker[] = "/tmp/explore/oneshot";
inline constexpr char kLastingMarker[] = "/tmp/explore/lasting";

inline bool g_watching = false;

// The path a descriptor was opened at; empty when it lies outside the folder.
inline std::string watched_path(int fd) {
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return {};
    target[n] = '\0';
    if (std::strncmp(target, kWatchedFolder, sizeof kWatchedFolder - 1) != 0) return {};
    return target;
}

// The first line of a small marker file, read without read(2).
inline std::string marker_text(const char *path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[512];
    const long n = ::syscall(SYS_read, fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return {};
    std::string line(text, static_cast<size_t>(n));
    return line.substr(0, line.find('\n'));
}

// True when this read of `path` is to fail.
inline bool read_fails(const std::string &path) {
    if (marker_text(kLastingMarker) == path) return true;
    return marker_text(kOneShotMarker) == path && ::unlink(kOneShotMarker) == 0;
}

}  // namespace velm::test::explore

extern "C" ssize_t read(int fd, void *buf, size_t count) {
    namespace explore = velm::test::explore;
    if (!explore::g_watching) return ::syscall(SYS_read, fd, buf, count);
    const int saved = errno;
    const std::string path = explore::watched_path(fd);
    errno = saved;
    if (path.empty()) return ::syscall(SYS_read, fd, buf, count);
    if (explore::read_fails(path)) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = ::syscall(SYS_read, fd, buf, count);
    if (n < 0) return n;
    const int after = errno;
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (n == 0 || (::fstat(fd, &st) == 0 && at >= st.st_size)) velm::platform::log_operation("whole", path);
    errno = after;
    return n;
}
