/*
 * Formats a time as local text in one static buffer, which the next call overwrites.
 */
#include <cstring>
#include <ctime>

#include "velm/core/eventtext.h"

extern "C" char *VELMEventTimeStrGet(time_t t) {
    static char buf[101];
    std::memset(buf, 0, sizeof buf);
    struct tm tm;
    if (localtime_r(&t, &tm)) std::strftime(buf, sizeof buf - 1, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}
