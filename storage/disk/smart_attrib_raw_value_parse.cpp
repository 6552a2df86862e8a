/*
 * Decodes an attribute's raw value in the byte order that a format name selects, then narrows it
 * for certain attribute ids and prints it in decimal. byte_order gives the order as a string of
 * letters, and byte_of turns each letter into a byte of the attribute.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("smart_attrib_raw_value_parse");

namespace {

// Byte order of the raw value, most significant first.
const char *byte_order(const char *format) {
    if (std::strcmp(format, "msec24hour32") == 0) return "r543210";
    if (std::strcmp(format, "raw64") == 0 || std::strcmp(format, "hex64") == 0) return "543210wv";
    return "543210";
}

// A digit is an index into raw; r, v and w fetch the reserved, current and worst bytes.
unsigned char byte_of(const SMART_ATTRIBUTE &a, char c) {
    if (c >= '0' && c <= '5') return a.raw[c - '0'];
    if (c == 'r') return a.reserved;
    if (c == 'v') return a.current;
    if (c == 'w') return a.worst;
    return 0;
}

}  // namespace

uint64_t VELMSmartAttribRawValueParse(char *szBuf, const SMART_ATTRIBUTE *pAttr, const char *szFormat) {
    if (!szBuf || !pAttr || !szFormat) {
        VELM_LOG(LOG_ERR, "Invalid input !");
        return static_cast<uint64_t>(-1);
    }
    uint64_t value = 0;
    for (const char *c = byte_order(szFormat); *c; ++c) value = value << 8 | byte_of(*pAttr, *c);
    switch (pAttr->id) {
        case 3:
        case 5:
        case 196:
            // Keeps the low 16 bits: 0x10005 in the default order becomes 5.
            value &= 0xFFFF;
            std::snprintf(szBuf, VELM_SMART_RAW_TEXT_MAX, "%d", static_cast<int>(value));
            break;
        case 9:
            value &= 0xFFFFFFFFULL;
            std::snprintf(szBuf, VELM_SMART_RAW_TEXT_MAX, "%lld", static_cast<long long>(value));
            break;
        case 190:
        case 194:
            // The temperature attributes ignore the format and use the lowest raw byte.
            value = pAttr->raw[0];
            std::snprintf(szBuf, VELM_SMART_RAW_TEXT_MAX, "%d", static_cast<int>(value));
            break;
        default: std::snprintf(szBuf, VELM_SMART_RAW_TEXT_MAX, "%" PRIu64, value); break;
    }
    return value;
}
