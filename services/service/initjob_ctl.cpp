// One init job at a time: upstart jobs through the init system's control
// tool, rc.sysv scripts run with one argument.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/name_check.h"
#include "common/rewrite.h"
#include "common/run.h"
#include "control_internal.h"
#include "platform/platform.h"
#include "velm/core/proc.h"
#include "velm/services/service_initjob.h"

VELM_SOURCE_NAME("servicectl");

namespace {

using velm::svc::kInitctl;

// With the one-second sleep in poll_until this bounds a wait at about ten minutes, plus the time
// the status reads take.
constexpr int kMaxPolls = 600;
constexpr size_t kMaxPath = 4094;

// The position in this table is the state number handed to callers, and it is compared with
// VLIB_INITJOB_WAITING and VLIB_INITJOB_RUNNING. The order must therefore stay in step with those
// constants; a name inserted in the middle would shift the later states.
constexpr std::array<std::string_view, 10> kStates = {
    "waiting", "starting", "pre-start", "spawned", "post-start", "running", "pre-stop", "stopping", "killed", "post-stop",
};

// Job names become part of file paths and program arguments, so the exported functions run this
// test first, either directly or through VLIBServicectlStatus.
bool job_ok(const char *job) { return velm::safe_name(job); }

std::string sysv_script(const char *job) { return std::string(velm::svc::kSysvDir) + "/" + job + ".sh"; }
std::string override_file(const char *job) { return std::string(velm::svc::kOverrideDir) + "/" + job + ".override"; }

// The goal and state in the first line of "status": "<job> start/running, process N".
bool parse_status(std::string_view line, int *goal, int *state) {
    // Words are taken one by one until one carries a goal. For "cron start/running, process 12"
    // the word "cron" is skipped, "start/running," sets the start goal, and "running" is left once
    // prefix and comma are cut, which is index 5 of kStates.
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find_first_of(" \n", pos);
        if (end == std::string_view::npos) end = line.size();
        std::string_view word = line.substr(pos, end - pos);
        pos = end + 1;
        int g;
        if (word.starts_with("start/")) {
            g = VLIB_INITJOB_GOAL_START;
            word.remove_prefix(6);
        } else if (word.starts_with("stop/")) {
            g = VLIB_INITJOB_GOAL_STOP;
            word.remove_prefix(5);
        } else {
            continue;
        }
        // Without a comma, as in "stop/waiting", find returns npos and the word stays whole.
        word = word.substr(0, word.find(','));
        for (size_t s = 0; s < kStates.size(); ++s) {
            if (word == kStates[s]) {
                *goal = g;
                *state = static_cast<int>(s);
                return true;
            }
        }
        // The first word with a goal decides. An unknown state after it fails the parse, and the
        // outputs are written only together on a full match.
        return false;
    }
    return false;
}

// Runs "initctl <command> <job>": 0, or -1 with VELMERR_SERVICE_SCRIPT.
int initctl(const char *command, const char *job) {
    if (!velm::run_program({kInitctl, command, job}).ok()) return VLIBC_FAIL(VELMERR_SERVICE_SCRIPT);
    return 0;
}

int run_script(const char *job, const char *argument) {
    std::string path = sysv_script(job);
    // An overlong path is refused before anything is run.
    if (path.size() > kMaxPath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (!velm::run_program({path, argument}).ok()) return VLIBC_FAIL(VELMERR_SERVICE_SCRIPT);
    return 0;
}

// Reads the status once a second until the state is reached; the first
// read is the caller's.
int poll_until(const char *job, int state, int want) {
    int goal = 0;
    // A state that already matches returns at once without sleeping. The goal is read along with
    // the state but does not matter here, and one failed status read ends the wait.
    for (int poll = 0; state != want; ++poll) {
        if (poll == kMaxPolls) return -1;
        velm::platform::sleep_seconds(1);
        if (VLIBServicectlStatus(job, &goal, &state) != 0) return -1;
    }
    return 0;
}

// The kind must be one of the two; an unknown kind fails (it does nothing).
bool kind_ok(int kind) { return kind == VLIB_INITJOB_UPSTART || kind == VLIB_INITJOB_SYSV; }

}  // namespace

extern "C" int VLIBServicectlStatus(const char *szJob, int *pGoal, int *pState) {
    if (!job_ok(szJob) || !pGoal || !pState) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Only the first line is read: a tool that keeps printing ends on its
    // next write instead of filling memory.
    velm::RunResult r = velm::run_program(
        {kInitctl, "status", szJob}, velm::RunOptions().with_first_line(1023, velm::RunOptions::AfterLine::Wait));
    // Only a negative status without a signal is reported as an open failure. A tool that exited
    // non-zero or was ended by a signal still has its first line parsed, and that text decides the
    // result.
    if (r.status < 0 && r.signal == 0) return VLIBC_FAIL(VELMERR_OPEN);
    std::string_view line = r.out;
    line = line.substr(0, line.find('\n'));
    if (!parse_status(line, pGoal, pState)) return VLIBC_FAIL(VELMERR_FORMAT);
    return 0;
}

extern "C" int VLIBServicectlJobStart(const char *szJob) {
    int goal = 0, state = 0;
    if (VLIBServicectlStatus(szJob, &goal, &state) != 0) return -1;
    // A start is requested only when the goal is stop. With the goal already at start the job is
    // on its way up or running, so this waits for the running state instead of asking again.
    if (goal == VLIB_INITJOB_GOAL_STOP) return initctl("start", szJob);
    return poll_until(szJob, state, VLIB_INITJOB_RUNNING);
}

extern "C" int VLIBServicectlJobStop(const char *szJob) {
    int goal = 0, state = 0;
    if (VLIBServicectlStatus(szJob, &goal, &state) != 0) return -1;
    // Mirror of the start: a job whose goal is already stop is not told again, only awaited until
    // it reaches waiting.
    if (goal == VLIB_INITJOB_GOAL_START) return initctl("stop", szJob);
    return poll_until(szJob, state, VLIB_INITJOB_WAITING);
}

extern "C" int VLIBServicectlJobReload(const char *szJob) {
    int goal = 0, state = 0;
    if (VLIBServicectlStatus(szJob, &goal, &state) != 0) return -1;
    // Reloading makes sense only for a job that is meant to be up; a goal of stop is an error
    // here, while a start goal with no running process is accepted further down.
    if (goal != VLIB_INITJOB_GOAL_START) return VLIBC_FAIL(VELMERR_SERVICE_RELOAD);
    // The tool's error stream is joined to its output because the "Not running" message tested
    // below has to be found in r.out.
    velm::RunResult r = velm::run_program(
        {kInitctl, "reload", szJob},
        velm::RunOptions()
            .with_first_line(1023, velm::RunOptions::AfterLine::Wait)
            .with_err(velm::Stream::output()));
    if (r.status < 0 && r.signal == 0) return VLIBC_FAIL(VELMERR_OPEN);
    // A job that is not running has nothing to reload.
    if (r.ok() || std::string_view(r.out).starts_with("initctl: Not running")) return 0;
    return VLIBC_FAIL(VELMERR_SERVICE_SCRIPT);
}

extern "C" int VLIBServicectlJobDisable(const char *szJob) {
    if (!job_ok(szJob)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const std::string path = override_file(szJob);
    struct stat st;
    // Whatever already stands at the override path, even a dangling symbolic link, counts as
    // disabled and is left untouched.
    if (lstat(path.c_str(), &st) == 0) return 0;
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    // The "manual" stanza makes upstart ignore the job's automatic start conditions; an explicit
    // start still works.
    return velm::Rewrite::replace(path.c_str(), "manual\n", velm::Rewrite::Missing::DefaultOwner, options) == 0 ? 0 : -1;
}

extern "C" int VLIBServicectlJobEnable(const char *szJob) {
    if (!job_ok(szJob)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const std::string path = override_file(szJob);
    struct stat st;
    // A missing override means the job is enabled already. Anything but a regular file is left in
    // place and also reported as success, and since lstat does not follow links, a symbolic link
    // belongs to that case.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (unlink(path.c_str()) != 0) return VLIBC_FAIL(VELMERR_SERVICE_ENABLE);
    return 0;
}

extern "C" int VLIBServicectlIsJobRunning(const char *szJob, int kind) {
    // This answers 1 or 0 and has no error value: a bad name, an unknown kind or a failed status
    // read all come out as not running.
    if (!job_ok(szJob)) return 0;
    if (kind == VLIB_INITJOB_UPSTART) {
        int goal = 0, state = 0;
        // Both parts must hold, so a job that is still starting, or is running with a stop goal,
        // is not counted as running.
        return VLIBServicectlStatus(szJob, &goal, &state) == 0 && goal == VLIB_INITJOB_GOAL_START &&
               state == VLIB_INITJOB_RUNNING;
    }
    if (kind == VLIB_INITJOB_SYSV) return run_script(szJob, "status") == 0 ? 1 : 0;
    return 0;
}

extern "C" int VLIBServicectlStart(const char *szJob, int kind) {
    if (!job_ok(szJob) || !kind_ok(kind)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (kind == VLIB_INITJOB_SYSV) return run_script(szJob, "start");
    // The override is removed only after the job has started, so a failed start leaves a disabled
    // job disabled. The rc.sysv branch above has no override to deal with.
    if (VLIBServicectlJobStart(szJob) != 0) return -1;
    return VLIBServicectlJobEnable(szJob);
}

extern "C" int VLIBServicectlStop(const char *szJob, int kind) {
    if (!job_ok(szJob) || !kind_ok(kind)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (kind == VLIB_INITJOB_SYSV) return run_script(szJob, "stop");
    // The override is written only after a successful stop; if the stop fails, the job keeps its
    // automatic start.
    if (VLIBServicectlJobStop(szJob) != 0) return -1;
    return VLIBServicectlJobDisable(szJob);
}

extern "C" int VLIBServicectlRestart(const char *szJob, int kind) {
    if (!job_ok(szJob) || !kind_ok(kind)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (kind == VLIB_INITJOB_SYSV) return run_script(szJob, "restart");
    // This calls the job-level stop, not VLIBServicectlStop, so no override is written between the
    // two halves. A failed stop prevents the start.
    if (VLIBServicectlJobStop(szJob) != 0 || VLIBServicectlJobStart(szJob) != 0) return -1;
    return VLIBServicectlJobEnable(szJob);
}

extern "C" int VLIBServicectlReload(const char *szJob, int kind) {
    if (!job_ok(szJob) || !kind_ok(kind)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (kind == VLIB_INITJOB_SYSV) return run_script(szJob, "reload");
    // These two reread their configuration on a signal of their own.
    const std::string_view job = szJob;
    if (job == "httpd-user") return VLIBCProcSignalByPidFile("/run/httpd/httpd-user.pid", SIGUSR1);
    if (job == "php-fpm") return VLIBCProcSignalByPidFile("/run/php-fpm/php-fpm.pid", SIGUSR2);
    return VLIBServicectlJobReload(szJob);
}
