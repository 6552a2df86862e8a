#include <cerrno>

#include "platform/simulated.h"

namespace velm::platform::sim {

int bios_request(int, const std::string &, unsigned long, void *) {
    errno = ENOTTY;
    return -1;
}

}  // namespace velm::platform::sim
