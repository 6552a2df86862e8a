/*
 * Turns an attribute's raw bytes into a number and its decimal text; szBuf must hold
 * VELM_SMART_RAW_TEXT_MAX bytes.
 */
#include <cstdio>

#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_attrib_raw_value_get");

uint64_t VELMSmartAttribRawValueGet(char *szBuf, const SMART_ATTRIBUTE *pAttr) {
    if (!szBuf || !pAttr) {
        VELM_LOG(LOG_ERR, "Invalid input !");
        return static_cast<uint64_t>(-1);
    }
    if (pAttr->id == 190 || pAttr->id == 194) {
        std::snprintf(szBuf, VELM_SMART_RAW_TEXT_MAX, "%d", pAttr->raw[0]);
        return pAttr->raw[0];
    }
    uint64_t value = 0;
    // raw[0] is the lowest byte: 0x10, 0x27 and four zeros give 0x2710, or 10000.
    for (int i = 5; i >= 0; --i) value = value << 8 | pAttr->raw[i];
    std::snprintf(szBuf, VELM_SMART_RAW_TEXT_MAX, "%lld", static_cast<long long>(value));
    return value;
}
