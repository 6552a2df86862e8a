// The task backend: ordinary scheduled tasks kept in the task store and run
// from the crontab task block.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/lines.h"
#include "common/rewrite.h"
#include "scheduler/backend_internal.h"
#include "scheduler/internal.h"
#include "scheduler/task_internal.h"
#include "velm/scheduler/backend.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("backend_velmschedule");

extern "C" int velmschedule_init(const char *szName, VELM_SCHED_BACKEND *pBackend) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_CHECK_TEXT(pBackend != nullptr, "NULL != pBackend", -1);
    if (strcmp(szName, "velmschedule") != 0) {
        VELM_LOG(LOG_ERR, "backend name is mismatch for velmschedule!! [%s]", szName);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    pBackend->szName = szName;
    pBackend->sync_all = velmschedule_sync;
    pBackend->create = velmschedule_create;
    pBackend->edit = velmschedule_edit;
    pBackend->delete_by_id = velmschedule_remove;
    pBackend->get_default = velmschedule_get_default;
    pBackend->owns_id = nullptr;  // every id is looked up in the task store first
    pBackend->get_by_id = velmschedule_get_by_id;
    pBackend->run = velmschedule_run;
    pBackend->list = velmschedule_list;
    return 0;
}

extern "C" int velmschedule_get_default(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) {
        VELM_LOG(LOG_ERR, "Alloc hash failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    long next = 0;
    if (velmschedule_next_id(&next) < 0) {
        VELM_LOG(LOG_ERR, "Get next id failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    const std::string name = "Task " + std::to_string(next);
    const char *const pairs[][2] = {
        {"id", "-1"},         {"name", name.c_str()}, {"run hour", "0"},    {"run min", "0"},
        {"start year", "0"},  {"start month", "0"},   {"start day", "0"},   {"app", ""},
        {"app name", ""},     {"action", ""},         {"cmd", ""},          {"state", "enabled"},
        {"type", "daily"},
    };
    bool filled = true;
    for (const auto &kv : pairs) filled = filled && VLIBCSzHashSetValue(hash.addr(), kv[0], kv[1]) >= 0;
    if (!filled) return -1;
    // The command stays as given: the defaults hold no base64.
    return velm::scheduler::convert_fields_from_hash(pTask, hash.get(), kVelmSourceName);
}

// The writes of the ordinary backend: the task store first, the crontab
// second. Each runs under the scheduler lock, so that tasks created at once
// get ids of their own and every change of the store lands; a change whose
// crontab sync fails puts the store back, so a failed call leaves it as it
// was.

namespace {

int sync_after_write(const velm::scheduler::SavedFile &store) {
    if (velmschedule_sync() == 0) return 0;
    VELM_LOG(LOG_ERR, "sync crontab failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
    const int code = VLIBCErrGet();
    // The store as it was, read from a working copy made again from it, and
    // the crontab following it again.
    bool ok = store.put_back();
    ok = ok && (store.existed() ? velm::scheduler::rebuild_working_copy()
                                : unlink(VELM_SCHED_TASK_WORKING_PATH) == 0 || errno == ENOENT);
    if (!ok || velmschedule_sync() < 0)
        VELM_LOG(LOG_ERR, "Failed to put back [%s] " VELM_ERR_FMT, VELM_SCHED_TASK_STORE_PATH, VELM_ERR_ARGS);
    VLIBC_ERR_SET(code);
    return -1;
}

int store(long id, const VELM_SCHED_TASK *task, bool must_be_new = false) {
    const int written = velm::scheduler::store_task(id, task, must_be_new);
    if (written < 0) VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, id, VELM_ERR_ARGS);
    return written;
}

}  // namespace

extern "C" int velmschedule_create(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::scheduler::SchedulerLock lock;
    velm::scheduler::SavedFile saved(VELM_SCHED_TASK_STORE_PATH);
    if (!lock.held() || !saved.read()) return -1;
    // The next id comes from the stored tasks (the working copy made again
    // from the store when it is missing): one no listed task and no stored
    // section holds, damaged ones included. The write refuses to replace a
    // section stored under it since (by a writer that took no lock): the id
    // is then chosen once more.
    long id = 0;
    if (velmschedule_next_id(&id) < 0) return -1;
    // A name the defaults made from the id ("Task %ld") follows the id.
    char default_name[32];
    snprintf(default_name, sizeof default_name, "Task %ld", id);
    const bool named = pTask->szName[0] != '\0' && std::strcmp(pTask->szName, default_name) != 0;
    for (int attempt = 0;; ++attempt) {
        if (!named) snprintf(pTask->szName, sizeof(pTask->szName), "Task %ld", id);
        pTask->id = static_cast<int32_t>(id);
        if (velm::scheduler::store_task(id, pTask, true) >= 0) break;
        if (attempt > 0 || VLIBCErrGet() != VELMERR_EXISTS || velmschedule_next_id(&id) < 0) {
            VELM_LOG(LOG_ERR, "set task failed. [%ld] " VELM_ERR_FMT, static_cast<long>(pTask->id), VELM_ERR_ARGS);
            return -1;
        }
    }
    return sync_after_write(saved);
}

extern "C" int velmschedule_edit(VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(pTask, -1);
    velm::scheduler::SchedulerLock lock;
    velm::scheduler::SavedFile saved(VELM_SCHED_TASK_STORE_PATH);
    if (!lock.held() || !saved.read()) return -1;
    if (store(pTask->id, pTask) < 0) return -1;
    return sync_after_write(saved);
}

extern "C" int velmschedule_remove(long id) {
    velm::scheduler::SchedulerLock lock;
    velm::scheduler::SavedFile saved(VELM_SCHED_TASK_STORE_PATH);
    if (!lock.held() || !saved.read()) return -1;
    const int removed = store(id, nullptr);
    if (removed <= 0) return removed;
    return sync_after_write(saved) < 0 ? -1 : 1;
}

extern "C" int velmschedule_sync(void) {
    velm::SchedTaskListOwner tasks;
    if (velmschedule_list(tasks.addr(), nullptr) < 0) {
        VELM_LOG(LOG_ERR, "get task list failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (tasks.get() != nullptr && VELMSchedTaskListSort(tasks.addr(), "id", 1) < 0) {
        VELM_LOG(LOG_ERR, "failed to sort task list. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (velmschedule_crontab_sync(tasks.get()) < 0) {
        VELM_LOG(LOG_ERR, "sync task list failed. " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

// The block of task lines in "/etc/crontab": every line that runs the task
// runner is dropped and one line per enabled task is appended. The new file
// is written beside the old one and renamed over it, so readers never see
// half a file and a failure leaves the old content.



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
        // A last line without its line feed gets one: the task lines that
        // follow must not be glued onto another job's command.
        if (line.back() != '\n' && fputc('\n', crontab.out()) == EOF) return VLIBC_FAIL(VELMERR_WRITE);
    }
    if (reader.failed()) return VLIBC_FAIL(VELMERR_WRITE);
    for (const VELM_SCHED_TASK *t = tasks; t != nullptr; t = t->pNext) {
        if (t->state != VELM_SCHED_STATE_ENABLED) continue;
        // An empty weekday field would shift the user and command into the
        // wrong columns; such a task never runs, so it gets no line.
        if (t->type == VELM_SCHED_TYPE_WEEKLY && week_list(*t).empty()) {
            VELM_LOG(LOG_NOTICE, "weekly task [%ld] has no day, no crontab line", static_cast<long>(t->id));
            continue;
        }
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

extern "C" int velmschedule_run(VELM_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_ARG_NONNULL(pTask, -1);
    VLIBC_ARG_NONNULL(pStatusCode, -1);
    VLIBC_ARG_NONNULL(szComment, -1);
    VLIBC_ARG_CHECK(0 < cbComment, -1);
    // The command is the task's own command line, run as its owner asked.
    velm::scheduler::run_command(pTask->szCmd, pStatusCode, szComment, cbComment);
    return 0;
}
