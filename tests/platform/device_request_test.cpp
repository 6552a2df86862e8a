/*
 * Checks where device_request sends a request: on a regular file to a simulated handler that
 * answers with an injected fault or ENOTTY, on a pipe or a closed descriptor to the kernel. The
 * return value is -1 for both kinds of failure, so errno is cleared before each call that must
 * fail and then tells the outcomes apart.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "sandbox.h"

using velm::platform::device_request;
using namespace velm::test;

namespace {

struct OpenFile {
    int fd;
    explicit OpenFile(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

// A regular file standing in for a device reaches the simulated family of
// the request; each family asks for faults under the request's name, which
// shows where the request went.
TEST(DeviceRequest, RegularFilesGoToTheFamilyOfTheRequest) {
    struct Case {
        const char *device;
        unsigned long request;
        const char *fault_name;
    };
    const Case cases[] = {
        {"/dev/mtd1", MEMGETINFO, "getinfo"},
        {"/dev/sda", BLKGETSIZE64, "BLKGETSIZE64"},
        {"/dev/sdb", HDIO_GET_IDENTITY, "HDIO_GET_IDENTITY"},
    };
    for (const Case &c : cases) {
        write_file(c.device, std::string(4096, '\0'));
        write_file(std::string(c.device) + ".desc", "size=4096\nerasesize=4096\n");
        // Try 1 of this fault name on this device fails with EXDEV. That errno can come back only
        // if the request reached the handler asking for the same name.
        inject_fault(c.fault_name, c.device, 1, EXDEV);
        OpenFile file(c.device);
        ASSERT_GE(file.fd, 0);
        char arg[512] = {};
        errno = 0;
        EXPECT_EQ(device_request(file.fd, c.request, arg), -1) << c.device;
        EXPECT_EQ(errno, EXDEV) << c.device;
    }
}

TEST(DeviceRequest, UnknownRequestOnARegularFileIsNotATypewriter) {
    write_file("/dev/ttyS1", "");
    OpenFile file("/dev/ttyS1");
    int arg = 0;
    errno = 0;
    EXPECT_EQ(device_request(file.fd, _IOR('x', 1, int), &arg), -1);
    EXPECT_EQ(errno, ENOTTY);
}

TEST(DeviceRequest, OtherDescriptorsGetTheRealRequest) {
    // Three unread bytes in a pipe make FIONREAD answer 3, a count that comes from the kernel's
    // own state.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    int available = 0;
    EXPECT_EQ(device_request(fds[0], FIONREAD, &available), 0);
    EXPECT_EQ(available, 3);
    close(fds[0]);
    close(fds[1]);
    // The same descriptor number is closed by now, so the kernel's EBADF must come through
    // unchanged.
    errno = 0;
    EXPECT_EQ(device_request(fds[0], FIONREAD, &available), -1);
    EXPECT_EQ(errno, EBADF);
}
