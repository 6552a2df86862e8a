#include "platform/kernel_timezone.h"

#include <sys/time.h>

#include "platform/platform.h"

namespace velm::platform {

int set_kernel_timezone(int minutes_west, int dst_time) {
#if defined(__powerpc__)
    struct timezone tz {};
    tz.tz_minuteswest = minutes_west;
    tz.tz_dsttime = dst_time;
    return settimeofday(nullptr, &tz);
#else
    // This machine's kernel is not the appliance's: leave its zone alone.
    if (const StandIns *lent = stand_ins(); lent && lent->set_kernel_timezone)
        return lent->set_kernel_timezone(minutes_west, dst_time);
    return 0;
#endif
}

}  // namespace velm::platform
