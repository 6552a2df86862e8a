/*
 * Turns a comma-separated list of names into a string with one '0' or '1' for each name of a
 * table, ignoring case. With the names sun, mon, tue, the list "Mon,tue" gives "011"; unknown
 * items change nothing. The result lives in a static buffer that the next call overwrites.
 */
#include <strings.h>

#include <cstring>

#include <string_view>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_util");

namespace {
constexpr int kMaskSize = 4096;
}

extern "C" const char *VELMSchedListToMask(const char *szList, const char *const *rgszNames, int cNames) {
    static char mask[kMaskSize];
    // The mask and its NUL must fit the buffer.
    if (szList == nullptr || rgszNames == nullptr || cNames <= 0 || cNames >= kMaskSize || *szList == '\0') {
        return nullptr;
    }
    for (int i = 0; i < cNames; ++i) mask[i] = '0';
    mask[cNames] = '\0';
    std::string_view rest = szList;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        for (int i = 0; i < cNames; ++i) {
            const char *name = rgszNames[i];
            // An item is not NUL-terminated, so its length bounds the compare; requiring equal
            // lengths keeps "mon" from matching "monday".
            if (name != nullptr && item.size() == strlen(name) && strncasecmp(item.data(), name, item.size()) == 0) {
                mask[i] = '1';
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return mask;
}
