/*
 * Refuses every block request with ENOTTY, whatever its number or argument.
 */
#include <cerrno>

#include "platform/simulated.h"

namespace velm::platform::sim {

int block_request(int, const std::string &, unsigned long, void *) {
    errno = ENOTTY;
    return -1;
}

}  // namespace velm::platform::sim
