#include "platform/kernel_timezone.h"

#include <sys/time.h>

#include <cerrno>
#include <string>

#include "platform/control.h"
#include "platform/platform.h"

namespace velm::platform {

int set_kernel_timezone(int minutes_west, int dst_time) {
#if defined(__powerpc__)
    struct timezone tz {};
    tz.tz_minuteswest = minutes_west;
    tz.tz_dsttime = dst_time;
    return settimeofday(nullptr, &tz);
#else
    if (!control::present()) return 0;
    if (int fault = injected_fault("settimeofday", ""); fault > 0) {
        errno = fault;
        return -1;
    }
    const std::string request = std::to_string(minutes_west) + "\t" + std::to_string(dst_time) + "\n";
    control::update("kernel_timezone", [&](const std::string &) { return request; });
    return 0;
#endif
}

}  // namespace velm::platform
