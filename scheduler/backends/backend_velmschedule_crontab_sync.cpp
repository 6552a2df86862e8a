// The block of task lines in "/etc/crontab": every line that runs the task
// runner is dropped and one line per enabled task is appended. The new file
// is written beside the old one and renamed over it, so readers never see
// half a file and a failure leaves the old content.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "diag.h"
#include "scheduler/internal.h"
#include "velm/scheduler/backend.h"
#include "velm/scheduler/schedule.h"

VELM_SOURCE_NAME("backend_velmschedule");

namespace {

constexpr size_t kLineMax = 8192;
constexpr size_t kHourListMax = 127;
constexpr size_t kWeekListMax = 15;

struct FileCloser {
    void operator()(FILE *fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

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

// The temporary file beside the crontab, removed unless renamed into place.
class Temp {
public:
    Temp() : path_(std::string(VELM_CRONTAB_PATH) + ".XXXXXX") {
        const int fd = mkstemp(path_.data());
        if (fd < 0) {
            path_.clear();
            return;
        }
        fp_.reset(fdopen(fd, "w"));
        if (!fp_) {
            close(fd);
            unlink(path_.c_str());
            path_.clear();
        }
    }
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    ~Temp() {
        fp_.reset();
        if (!path_.empty()) unlink(path_.c_str());
    }
    bool ok() const { return fp_ != nullptr; }
    FILE *fp() const { return fp_.get(); }
    // Flushes, syncs, takes the old file's owner and mode, closes.
    bool finish(const struct stat &old) {
        FILE *fp = fp_.get();
        const bool done = fflush(fp) == 0 && fsync(fileno(fp)) == 0 &&
                          fchown(fileno(fp), old.st_uid, old.st_gid) == 0 &&
                          fchmod(fileno(fp), old.st_mode & 07777) == 0;
        return fclose(fp_.release()) == 0 && done;
    }
    bool commit() {
        if (rename(path_.c_str(), VELM_CRONTAB_PATH) != 0) return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    FilePtr fp_;
};

int write_block(FILE *in, const struct stat &old, const VELM_SCHED_TASK *tasks) {
    Temp temp;
    if (!temp.ok()) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    bool written = true;
    while (written && (len = getline(&line, &cap, in)) >= 0) {
        if (strstr(line, VELM_SCHED_TASK_RUNNER) != nullptr) continue;
        written = fwrite(line, 1, static_cast<size_t>(len), temp.fp()) == static_cast<size_t>(len);
    }
    free(line);
    if (!written || ferror(in)) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    for (const VELM_SCHED_TASK *t = tasks; t != nullptr; t = t->pNext) {
        if (t->state != VELM_SCHED_STATE_ENABLED) continue;
        const std::string text = task_line(*t);
        if (velm::scheduler::has_line_break(text)) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            return -1;
        }
        if (fprintf(temp.fp(), "%s\n", text.c_str()) < 0) {
            VLIBC_ERR_SET(VELMERR_WRITE);
            return -1;
        }
    }
    if (!temp.finish(old)) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    if (!temp.commit()) {
        VLIBC_ERR_SET(VELMERR_RENAME);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int velmschedule_crontab_sync(const VELM_SCHED_TASK *pTaskList) {
    FilePtr in(fopen(VELM_CRONTAB_PATH, "re"));
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    struct stat old;
    if (fstat(fileno(in.get()), &old) != 0) {
        VLIBC_ERR_SET(VELMERR_STAT);
        return -1;
    }
    if (S_ISDIR(old.st_mode)) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    if (write_block(in.get(), old, pTaskList) < 0) return -1;
    // Signals only a process that really is crond (never the pid file's
    // text through a shell).
    if (velm::scheduler::hup_crond() != 0) VELM_LOG(LOG_ERR, "Failed to hup crond.");
    return 0;
}
