// The maker's kernel call 413: a yes/no question about a path, a number and
// a mode (1 or 2); a result above 0 means yes.
#pragma once

namespace velm::platform {

// The call's result; -1 with errno ENOSYS on another architecture's kernel,
// unless a simulated appliance lends an answer (platform.h, StandIns).
long maker_call413(const char *path, long number, long mode);

}  // namespace velm::platform
