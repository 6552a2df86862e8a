// The hardware-control device "/dev/velmbios" as a regular file. Its
// description "<path>.desc" answers the expansion-unit support request with
// the key eunit_support (a number; absent: 0).
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/sim_desc.h"
#include "platform/simulated.h"

namespace velm::platform::sim {

int bios_request(int, const std::string &path, unsigned long request, void *arg) {
    if (request != _IOR('K', 0x29, int32_t)) {
        errno = ENOTTY;
        return -1;
    }
    if (int fault = injected_fault("EUNIT_SUPPORT", path)) {
        errno = fault;
        return -1;
    }
    if (!arg) {
        errno = EFAULT;
        return -1;
    }
    *static_cast<int32_t *>(arg) = static_cast<int32_t>(read_device_desc(path).number("eunit_support", 0));
    return 0;
}

}  // namespace velm::platform::sim
