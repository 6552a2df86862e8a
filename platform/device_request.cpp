#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace velm::platform {
namespace {

// Borrowed, not copied: the lent structure must outlive its use here.
const StandIns *g_stand_ins = nullptr;

}  // namespace

void use_stand_ins(const StandIns *lent) { g_stand_ins = lent; }

const StandIns *stand_ins() { return g_stand_ins; }

int device_request(int fd, unsigned long request, void *arg) {
    if (g_stand_ins && g_stand_ins->device_request) return g_stand_ins->device_request(fd, request, arg);
    return ioctl(fd, request, arg);
}

ssize_t device_read(int fd, void *buf, size_t count) {
    if (g_stand_ins && g_stand_ins->device_read) return g_stand_ins->device_read(fd, buf, count);
    return read(fd, buf, count);
}

ssize_t device_write(int fd, const void *buf, size_t count) {
    if (g_stand_ins && g_stand_ins->device_write) return g_stand_ins->device_write(fd, buf, count);
    return write(fd, buf, count);
}

}  // namespace velm::platform
