// All the init jobs of one service, in the order the service layer needs.
#include <string>

#include "common/diag.h"
#include "control_internal.h"
#include "velm/services/service_control.h"
#include "velm/services/service_initjob.h"
#include "velm/services/servicecfg.h"

VELM_SOURCE_NAME("service_initjob");

namespace {

using velm::svc::Names;

// The jobs of `jobs` that the brand-new list names, in that list's order.
bool brand_new(const Names &jobs, Names &out) {
    out.clear();
    // With no jobs the global list is not read at all, so an unreadable setting file cannot fail a
    // service that has no jobs of this kind.
    if (jobs.empty()) return true;
    Names global;
    if (!velm::svc::global_list(velm::svc::kBrandNewList, global)) return false;
    // Walking the global list rather than the jobs gives its order to the result: jobs {a, b, c}
    // and a list {c, x, a} give {c, a}.
    for (const auto &name : global) {
        if (velm::svc::contains(jobs, name)) out.push_back(name);
    }
    return true;
}

// Stops at the first job that fails; the jobs after it are not touched and those before it are not
// undone.
int each(const Names &jobs, int kind, int (*op)(const char *, int)) {
    for (const auto &job : jobs) {
        if (op(job.c_str(), kind) != 0) return -1;
    }
    return 0;
}

// Ordinary jobs are started first, upstart before rc.sysv, and the brand-new ones are held back.
// Those are restarted at the end, once the ordinary jobs of both kinds have been started.
int start_jobs(const Names &upstart, const Names &sysv) {
    Names fresh_upstart, fresh_sysv;
    if (!brand_new(upstart, fresh_upstart)) return -1;
    for (const auto &job : upstart) {
        if (!velm::svc::contains(fresh_upstart, job) && VLIBServicectlStart(job.c_str(), VLIB_INITJOB_UPSTART) != 0) return -1;
    }
    if (!brand_new(sysv, fresh_sysv)) return -1;
    for (const auto &job : sysv) {
        if (!velm::svc::contains(fresh_sysv, job) && VLIBServicectlStart(job.c_str(), VLIB_INITJOB_SYSV) != 0) return -1;
    }
    // Restart rather than start, so a brand-new job that is already up still gets a fresh run
    // after the others.
    if (each(fresh_upstart, VLIB_INITJOB_UPSTART, VLIBServicectlRestart) != 0) return -1;
    return each(fresh_sysv, VLIB_INITJOB_SYSV, VLIBServicectlRestart);
}

int restart_jobs(const Names &upstart, const Names &sysv) {
    // Both kinds are stopped completely before the first start, so no old job is still up when the
    // new round begins.
    if (each(upstart, VLIB_INITJOB_UPSTART, VLIBServicectlStop) != 0) return -1;
    if (each(sysv, VLIB_INITJOB_SYSV, VLIBServicectlStop) != 0) return -1;
    return start_jobs(upstart, sysv);
}

// Stops the jobs no other enabled service uses. A job whose use cannot be
// counted is kept: stopping a job another service still needs is the worse
// mistake. Brand-new jobs that were kept are restarted at the end.
int stop_jobs(const Names &jobs, int bit, int kind, Names &kept_brand_new) {
    // Starts as the brand-new jobs among those given and loses each one that gets stopped, so what
    // remains is the brand-new jobs that were kept.
    Names fresh;
    if (!brand_new(jobs, fresh)) return -1;
    for (const auto &job : jobs) {
        // The count covers each service whose run key is yes, including the one being stopped if
        // its own key still says so. The caller's run key change therefore has to come first for
        // its jobs to reach zero.
        const int users = VLIBServiceInitjobReferenceCount(job.c_str(), bit);
        if (users != 0) {
            if (users < 0) VELM_LOG(LOG_ERR, "cannot tell whether job [%s] is in use, kept " VELM_ERR_FMT, job.c_str(), VELM_ERR_ARGS);
            continue;
        }
        std::erase(fresh, job);
        if (VLIBServicectlStop(job.c_str(), kind) != 0) return -1;
    }
    kept_brand_new = fresh;
    return 0;
}

int check_running(const char *service) {
    // Only 1 means running; 0 and a negative error are treated alike as failure.
    if (VLIBServiceCheckStatus(service) == 1) return 0;
    VELM_LOG(LOG_ERR, "VLIBServiceCheckStatus failed, " VELM_ERR_FMT, VELM_ERR_ARGS);
    return -1;
}

int restart_checked(const char *service, const Names &upstart, const Names &sysv) {
    if (restart_jobs(upstart, sysv) != 0) {
        VELM_LOG(LOG_ERR, "InitJobRestart failed, " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return check_running(service);
}

// The lists are taken by value because reloaded jobs are removed from them; the jobs left over are
// the ones to restart.
int reload(const char *service, Names upstart, Names sysv) {
    Names hup_replace;
    if (!velm::svc::global_list(velm::svc::kHupReplaceList, hup_replace)) return -1;
    auto reload_kind = [&](Names &jobs, int kind) {
        // Going backwards keeps the indexes still to be visited valid across the erase. With {a,
        // b, c} and b on the replace list, c and then a are reloaded and {b} is left.
        for (size_t i = jobs.size(); i-- > 0;) {
            if (velm::svc::contains(hup_replace, jobs[i])) continue;
            if (VLIBServicectlReload(jobs[i].c_str(), kind) != 0) return -1;
            jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return 0;
    };
    if (reload_kind(upstart, VLIB_INITJOB_UPSTART) != 0 || reload_kind(sysv, VLIB_INITJOB_SYSV) != 0) return -1;
    // When no job was left over, the restart has nothing to do and this comes down to the status
    // check.
    return restart_checked(service, upstart, sysv);
}

}  // namespace

extern "C" int InitJobStart(const VLIBCSzList *pslUpstart, const VLIBCSzList *pslSysv) {
    return start_jobs(velm::svc::names_of(pslUpstart), velm::svc::names_of(pslSysv));
}

extern "C" int InitJobRestart(const VLIBCSzList *pslUpstart, const VLIBCSzList *pslSysv) {
    return restart_jobs(velm::svc::names_of(pslUpstart), velm::svc::names_of(pslSysv));
}

extern "C" int VLIBServiceIsBrandNewStartStopJob(const VLIBCSzList *pslQueryJob, VLIBCSzList **ppslBrandNewJob) {
    VLIBC_ARG_NONNULL(pslQueryJob, 0);
    VLIBC_ARG_NONNULL(ppslBrandNewJob, 0);
    VLIBC_ARG_CHECK(NULL != *ppslBrandNewJob, 0);
    Names fresh;
    if (!brand_new(velm::svc::names_of(pslQueryJob), fresh)) return -1;
    for (const auto &job : fresh) {
        if (VLIBCSzListPush(ppslBrandNewJob, job.c_str()) < 0) return -1;
    }
    // The number of jobs found by this call, not the length of the output list, which may have
    // held entries before.
    return static_cast<int>(fresh.size());
}

extern "C" int VLIBServiceInitjobReferenceCount(const char *szJob, int bit) {
    if (!szJob || (bit != VLIB_SERVICECFG_UPSTART && bit != VLIB_SERVICECFG_SYSV)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names services;
    if (!velm::svc::all_services(services)) return -1;
    int count = 0;
    for (const auto &service : services) {
        velm::svc::Runkey key = velm::svc::runkey(service.c_str());
        // One unreadable run key fails the whole count instead of lowering it. A count that is too
        // low could reach zero, and stop_jobs would then stop a job that is still needed.
        if (key == velm::svc::Runkey::Failed) return -1;
        // Services that are switched off or paused do not hold a job.
        if (key != velm::svc::Runkey::Yes) continue;
        Names jobs;
        if (velm::svc::read_item(service.c_str(), bit, jobs) && velm::svc::contains(jobs, szJob)) ++count;
    }
    return count;
}

extern "C" int VLIBServiceInitjobAction(const char *szService, int action) {
    if (!szService) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names upstart, sysv;
    // Both lists are read before the first job is touched, so an unreadable item leaves the
    // service as it was.
    if (!velm::svc::read_item(szService, VLIB_SERVICECFG_UPSTART, upstart) ||
        !velm::svc::read_item(szService, VLIB_SERVICECFG_SYSV, sysv)) {
        return -1;
    }
    switch (action) {
    case VLIB_SERVICE_ACTION_START:
        if (start_jobs(upstart, sysv) != 0) return -1;
        return VLIBServiceCheckStatus(szService) == 1 ? 0 : -1;
    case VLIB_SERVICE_ACTION_RESTART:
        return restart_checked(szService, upstart, sysv);
    case VLIB_SERVICE_ACTION_RELOAD:
        return reload(szService, upstart, sysv);
    case VLIB_SERVICE_ACTION_STOP:
    case VLIB_SERVICE_ACTION_PAUSE: {
        Names kept_upstart, kept_sysv;
        // Stop and pause share this path. Jobs of both kinds are stopped before the kept brand-new
        // ones are restarted, so those restart with the stopped jobs already gone.
        if (stop_jobs(upstart, VLIB_SERVICECFG_UPSTART, VLIB_INITJOB_UPSTART, kept_upstart) != 0 ||
            stop_jobs(sysv, VLIB_SERVICECFG_SYSV, VLIB_INITJOB_SYSV, kept_sysv) != 0) {
            return -1;
        }
        if (each(kept_upstart, VLIB_INITJOB_UPSTART, VLIBServicectlRestart) != 0) return -1;
        return each(kept_sysv, VLIB_INITJOB_SYSV, VLIBServicectlRestart);
    }
    default:
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
}
