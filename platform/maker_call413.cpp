#include <unistd.h>

#include <cerrno>

#include "platform/maker_call413.h"
#include "platform/platform.h"

namespace velm::platform {

long maker_call413(const char *path, long number, long mode) {
#if defined(__powerpc__)
    return syscall(413, path, number, mode);
#else
    (void)number;
    (void)mode;
    const int fault = injected_fault("syscall413", path ? path : "");
    if (fault == kFaultSucceed) return 1;
    errno = fault > 0 ? fault : ENOSYS;
    return -1;
#endif
}

}  // namespace velm::platform
