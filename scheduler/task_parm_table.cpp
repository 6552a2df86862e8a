// The store keys of a task: field, default, converters and comparison.
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "velm/scheduler/task.h"

VELM_SOURCE_NAME("sched_task_convert");

// The row with the null name is where VELMSchedEnumToName and VELMSchedEnumFromName stop, so it
// must stay last. The default "enabled" in the "state" row of parm_table has to be one of these
// names.
extern "C" const VELM_SCHED_ENUM VELMSchedStateEnum[] = {
    {VELM_SCHED_STATE_DISABLED, "disabled"},
    {VELM_SCHED_STATE_ENABLED, "enabled"},
    {VELM_SCHED_STATE_NOT_EXISTED, "NotExisted"},
    {-1, nullptr},
};

// The same rules hold here, with "daily" as the default of the "type" row.
extern "C" const VELM_SCHED_ENUM VELMSchedTypeEnum[] = {
    {VELM_SCHED_TYPE_ONCE, "once"},       {VELM_SCHED_TYPE_DAILY, "daily"},
    {VELM_SCHED_TYPE_WEEKLY, "weekly"},   {VELM_SCHED_TYPE_MONTHLY, "monthly"},
    {VELM_SCHED_TYPE_YEARLY, "yearly"},   {-1, nullptr},
};

namespace {

// Compares instead of subtracting: INT32_MIN - 1 overflows, and the unsigned 0 - 1 wraps to a
// large positive number, which would give the wrong order.
template <typename T>
int three_way(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The converters get only the address of a field, as the table knows it by offset. memcpy reads it
// without relying on the pointer's type or alignment.
int signed_to_str(const void *field, char *buf, int cb) {
    int32_t v;
    memcpy(&v, field, sizeof(v));
    const int n = snprintf(buf, static_cast<size_t>(cb), "%ld", static_cast<long>(v));
    // snprintf returns the length it needed without the NUL, so 2012 with cb 4 gives n == 4 and
    // counts as a failure.
    return n < 0 || n >= cb ? -1 : 0;
}

// Trailing characters are ignored ("5x" reads as 5).
int signed_from_str(const char *text, void *field) {
    // Unlike unsigned_from_str this never fails; a text without digits reads as 0.
    const auto v = static_cast<int32_t>(strtol(text, nullptr, 10));
    memcpy(field, &v, sizeof(v));
    return 0;
}

int signed_compare(const void *a, const void *b) {
    int32_t x, y;
    memcpy(&x, a, sizeof(x));
    memcpy(&y, b, sizeof(y));
    return three_way(x, y);
}

int unsigned_to_str(const void *field, char *buf, int cb) {
    uint32_t v;
    memcpy(&v, field, sizeof(v));
    const int n = snprintf(buf, static_cast<size_t>(cb), "%lu", static_cast<unsigned long>(v));
    return n < 0 || n >= cb ? -1 : 0;
}

// The whole text must be the number.
int unsigned_from_str(const char *text, void *field) {
    char *end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would be taken for one
    // of this call.
    errno = 0;
    const unsigned long long parsed = strtoull(text, &end, 10);
    // end == text catches a text without digits, *end a rest such as the x in "5x". The field
    // keeps its old value in both cases.
    if (end == text || *end != '\0') return VLIBC_FAIL(VELMERR_FORMAT);
    // As a 32-bit conversion would: out of range saturates.
    const auto v = static_cast<uint32_t>(errno == ERANGE || parsed > UINT32_MAX ? UINT32_MAX : parsed);
    memcpy(field, &v, sizeof(v));
    return 0;
}

int unsigned_compare(const void *a, const void *b) {
    uint32_t x, y;
    memcpy(&x, a, sizeof(x));
    memcpy(&y, b, sizeof(y));
    return three_way(x, y);
}

// Byte order, so case matters: "B" sorts before "a".
int text_compare(const void *a, const void *b) {
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// Fills two columns, offset and size. The size is 0 for everything but text.
#define FIELD(f) offsetof(VELM_SCHED_TASK, f), 0
// The size is that of the whole array, including the place of the NUL.
#define TEXT_FIELD(f) offsetof(VELM_SCHED_TASK, f), static_cast<int>(sizeof(VELM_SCHED_TASK::f))
// These four macros fill the columns of VELM_SCHED_PARAM by position, so a change to the order of
// its members must be made in each of them and in the closing row of parm_table.
#define SIGNED(key, conv, req, def, f) \
    {key, conv, req, def, VELM_SCHED_PARAM_SIGNED, FIELD(f), nullptr, signed_to_str, signed_from_str, signed_compare}
#define UNSIGNED(key, req, def, f) \
    {key, 1, req, def, VELM_SCHED_PARAM_UNSIGNED, FIELD(f), nullptr, unsigned_to_str, unsigned_from_str, unsigned_compare}
// Text rows have null converters, so code walking the table must look at the kind before calling
// through them.
#define TEXT(key, conv, req, def, f) \
    {key, conv, req, def, VELM_SCHED_PARAM_TEXT, TEXT_FIELD(f), nullptr, nullptr, nullptr, text_compare}
// Names are translated through the enum table, but the comparison uses the stored number: sorting
// by "type" follows the VELM_SCHED_TYPE values, not the alphabet.
#define ENUM(key, def, f, table) \
    {key, 1, 1, def, VELM_SCHED_PARAM_ENUM, FIELD(f), table, nullptr, nullptr, signed_compare}

}  // namespace

// The position of a row is the index that VELMSchedTaskListSortByIndex takes, and the closing row
// with the null key ends the key search in VELMSchedTaskListSort. A new row needs a higher
// VELM_SCHED_PARAM_COUNT, or the array does not compile; a count set too high would let the index
// check pass an empty row. Defaults are written as text, like the values in the store.
extern "C" const VELM_SCHED_PARAM parm_table[VELM_SCHED_PARAM_COUNT + 1] = {
    SIGNED("id", 1, 1, "-1", id),
    SIGNED("backend", 0, 0, "-1", backend),
    SIGNED("can edit owner", 1, 0, "1", canEditOwner),
    SIGNED("can edit name", 1, 0, "1", canEditName),
    SIGNED("listable", 1, 0, "1", listable),
    SIGNED("can run from ui", 1, 0, "1", canRunFromUI),
    SIGNED("can delete from ui", 1, 0, "1", canDeleteFromUI),
    SIGNED("can edit from ui", 1, 0, "1", canEditFromUI),
    SIGNED("can run app same time", 1, 0, "1", canRunAppSameTime),
    SIGNED("can run task same time", 1, 0, "0", canRunTaskSameTime),
    SIGNED("simple edit form", 1, 0, "0", simpleEditForm),
    UNSIGNED("owner", 0, "0", owner),
    UNSIGNED("start year", 0, "2012", startYear),
    UNSIGNED("start month", 0, "1", startMonth),
    UNSIGNED("start day", 0, "1", startDay),
    UNSIGNED("run hour", 1, "0", runHour),
    UNSIGNED("run min", 1, "0", runMin),
    UNSIGNED("repeat hour", 0, "0", repeatHour),
    UNSIGNED("last work hour", 0, "0", lastWorkHour),
    TEXT("name", 1, 1, "", szName),
    TEXT("edit form", 1, 0, "", szEditForm),
    TEXT("edit dialog", 1, 0, "VELM.KWX.TaskScheduler.EditDialog", szEditDialog),
    TEXT("app", 1, 1, "", szApp),
    TEXT("app name", 1, 1, "", szAppName),
    TEXT("app args", 1, 0, "", szAppArgs),
    TEXT("action", 1, 1, "", szAction),
    TEXT("week", 1, 0, "1111111", szWeek),
    TEXT("cmd", 1, 1, "", szCmd),
    TEXT("next trigger time", 0, 0, "", szNextTriggerTime),
    ENUM("state", "enabled", state, VELMSchedStateEnum),
    ENUM("type", "daily", type, VELMSchedTypeEnum),
    {nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},
};
