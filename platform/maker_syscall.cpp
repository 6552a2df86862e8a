#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace velm::platform {

long maker_syscall(long number, long arg) {
#if defined(__powerpc__)
    return syscall(number, arg);
#else
    // Another architecture's kernel has none of the maker's calls.
    if (const StandIns *lent = stand_ins(); lent && lent->maker_syscall) return lent->maker_syscall(number, arg);
    (void)arg;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace velm::platform
