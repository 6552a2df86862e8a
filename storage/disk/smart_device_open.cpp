// The opening every SMART read shares: the device opened for commands and
// its command interface picked.
#include <fcntl.h>
#include <syslog.h>

#include "storage/disk/internal.h"

namespace velm::storage::disk {

UniqueFd smart_device_open(const char *dev, SMART_COMMAND_INTERFACE &iface, const char *func, int line) {
    UniqueFd fd(open(dev, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d) open device %s fail", func, line, dev);
        return fd;
    }
    iface = VELMSmartCommandInterfaceGet(dev);
    return fd;
}

}  // namespace velm::storage::disk
