/*
 * Translates between enum values and names by walking a table up to the row whose name is null.
 * The first match wins in both directions, and the value of that last row is never compared.
 */
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_enum");

extern "C" const char *VELMSchedEnumToName(const VELM_SCHED_ENUM *enum_list, int value) {
    VLIBC_ARG_NONNULL(enum_list, nullptr);
    for (const VELM_SCHED_ENUM *row = enum_list; row->szName != nullptr; ++row) {
        if (row->value == value) return row->szName;
    }
    VLIBC_ERR_SET(VELMERR_NOT_FOUND);
    return nullptr;
}

// The match is case-sensitive: "Daily" does not find "daily".
extern "C" int VELMSchedEnumFromName(const VELM_SCHED_ENUM *enum_list, const char *szName) {
    VLIBC_ARG_NONNULL(enum_list, -1);
    VLIBC_ARG_CHECK_TEXT(szName != nullptr, "NULL != szName", -1);
    for (const VELM_SCHED_ENUM *row = enum_list; row->szName != nullptr; ++row) {
        if (strcmp(row->szName, szName) == 0) return row->value;
    }
    return VLIBC_FAIL(VELMERR_NOT_FOUND);
}
