#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace velm::platform {

long maker_syscall(long number, long arg) {
#if defined(__powerpc__)
    return syscall(number, arg);
#else
    (void)arg;
    // A kernel without the maker's calls, unless a test asks otherwise.
    if (number == 405) {
        int fault = injected_fault("syscall405", "");
        if (fault == kFaultSucceed) return 0;
        errno = fault > 0 ? fault : ENOSYS;
        return -1;
    }
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace velm::platform
