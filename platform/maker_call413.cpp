#include <unistd.h>

#include <cerrno>

#include "platform/maker_call413.h"
#include "platform/platform.h"

namespace velm::platform {

long maker_call413(const char *path, long number, long mode) {
#if defined(__powerpc__)
    return syscall(413, path, number, mode);
#else
    if (const StandIns *lent = stand_ins(); lent && lent->maker_call413) return lent->maker_call413(path, number, mode);
    (void)path;
    (void)number;
    (void)mode;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace velm::platform
