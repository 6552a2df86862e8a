/*
 * Builds a comma-separated list of the names whose mask character is not '0': with sun, mon, tue,
 * the mask "011" gives "mon,tue". The result lives in a static buffer that the next call
 * overwrites.
 */
#include <cstring>
#include <string>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_util");

extern "C" const char *VELMSchedMaskToList(const char *szMask, const char *const *rgszNames, int cchMin) {
    static char list[4096];
    if (szMask == nullptr || rgszNames == nullptr || strlen(szMask) < static_cast<size_t>(cchMin < 0 ? 0 : cchMin)) {
        return nullptr;
    }
    std::string text;
    for (size_t i = 0; szMask[i] != '\0'; ++i) {
        if (szMask[i] == '0') continue;
        // A null name is refused only where the mask selects it.
        if (rgszNames[i] == nullptr) return nullptr;
        if (!text.empty()) text += ',';
        text += rgszNames[i];
    }
    // Never more than the buffer holds.
    if (text.size() >= sizeof(list)) return nullptr;
    memcpy(list, text.c_str(), text.size() + 1);
    return list;
}
