// The block of task lines in "/etc/crontab": every line that runs the task
// runner is dropped and one line per enabled task is appended. The new file
// is written beside the old one and renamed over it, so readers never see
// half a file and a failure leaves the old content.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/lines.h"
#include "common/rewrite.h"
#include "scheduler/internal.h"
#include "velm/scheduler/backend.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("backend_velmschedule");

namespace {

constexpr size_t kLineMax = 8192;
constexpr size_t kHourListMax = 127;
constexpr size_t kWeekListMax = 15;

// Joins the items with ",", whole items only, within the bound.
void join(std::string &list, const std::string &item, size_t bound) {
    const size_t extra = item.size() + (list.empty() ? 0 : 1);
    if (list.size() + extra > bound) return;
    if (!list.empty()) list += ',';
    list += item;
}

std::string hour_list(const VELM_SCHED_TASK &t) {
    std::string list;
    const uint64_t last = t.lastWorkHour > t.runHour ? t.lastWorkHour : t.runHour;
    // 64-bit steps: a huge hour value must not wrap into an endless loop.
    for (uint64_t h = t.runHour; h <= last && list.size() < kHourListMax; h += t.repeatHour)
        join(list, std::to_string(h), kHourListMax);
    return list;
}

std::string week_list(const VELM_SCHED_TASK &t) {
    std::string list;
    for (int day = 0; day < 7 && t.szWeek[day] != '\0'; ++day)
        if (t.szWeek[day] != '0') join(list, std::to_string(day), kWeekListMax);
    return list;
}

// The task's line: numbers and fixed text only; the command stays in the
// task store and is run by the runner.
std::string task_line(const VELM_SCHED_TASK &t) {
    char buf[kLineMax];
    std::string line;
    if (t.repeatHour == 0) {
        snprintf(buf, sizeof(buf), "%u\t%u\t", t.runMin, t.runHour);
    } else {
        snprintf(buf, sizeof(buf), "%u\t%s\t", t.runMin, hour_list(t).c_str());
    }
    line = buf;
    switch (t.type) {
    case VELM_SCHED_TYPE_ONCE:
    case VELM_SCHED_TYPE_YEARLY:
        snprintf(buf, sizeof(buf), "%u\t%u\t*\t", t.startDay, t.startMonth);
        break;
    case VELM_SCHED_TYPE_WEEKLY:
        snprintf(buf, sizeof(buf), "*\t*\t%s\t", week_list(t).c_str());
        break;
    case VELM_SCHED_TYPE_MONTHLY:
        snprintf(buf, sizeof(buf), "%u\t*\t*\t", t.startDay);
        break;
    default:
        snprintf(buf, sizeof(buf), "*\t*\t*\t");
    }
    line += buf;
    snprintf(buf, sizeof(buf), "root\t%s --run id=%ld", VELM_SCHED_TASK_RUNNER, static_cast<long>(t.id));
    return line + buf;
}

// Copies every line that does not run the task runner, then appends one line
// per enabled task.
int write_block(velm::Rewrite &crontab, const VELM_SCHED_TASK *tasks) {
    velm::LineReader reader(crontab.in());
    std::string_view line;
    while (reader.next(line)) {
        if (line.find(VELM_SCHED_TASK_RUNNER) != std::string_view::npos) continue;
        if (fwrite(line.data(), 1, line.size(), crontab.out()) != line.size()) return VLIBC_FAIL(VELMERR_WRITE);
    }
    if (reader.failed()) return VLIBC_FAIL(VELMERR_WRITE);
    for (const VELM_SCHED_TASK *t = tasks; t != nullptr; t = t->pNext) {
        if (t->state != VELM_SCHED_STATE_ENABLED) continue;
        const std::string text = task_line(*t);
        if (velm::scheduler::has_line_break(text)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        if (fprintf(crontab.out(), "%s\n", text.c_str()) < 0) return VLIBC_FAIL(VELMERR_WRITE);
    }
    return crontab.commit() ? 0 : -1;
}

}  // namespace

extern "C" int velmschedule_crontab_sync(const VELM_SCHED_TASK *pTaskList) {
    velm::Rewrite::Options options;
    options.source = kVelmSourceName;
    velm::Rewrite crontab(VELM_CRONTAB_PATH, options);
    if (!crontab.open() || write_block(crontab, pTaskList) < 0) return -1;
    // Signals only a process that really is crond (never the pid file's
    // text through a shell).
    if (velm::scheduler::hup_crond() != 0) VELM_LOG(LOG_ERR, "Failed to hup crond.");
    return 0;
}
