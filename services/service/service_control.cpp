// Starting, stopping, pausing, resuming and restarting services as units.
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/owners.h"
#include "control_internal.h"
#include "services/servicecfg/internal.h"
#include "velm/services/service_control.h"
#include "velm/services/service_initjob.h"
#include "velm/services/servicecfg.h"

VELM_SOURCE_NAME("service_control");

namespace {

using velm::svc::Names;

constexpr int kEnabled = VELM_SERVICE_RUNNING | VELM_SERVICE_STOPPED | VELM_SERVICE_PAUSED;
constexpr int kNotRunning = VELM_SERVICE_DISABLED | VELM_SERVICE_STOPPED | VELM_SERVICE_PAUSED;
constexpr int kRunningOrStopped = VELM_SERVICE_RUNNING | VELM_SERVICE_STOPPED;

// "system" stands for the appliance itself and is no service to control.
bool controllable(const char *service) { return service && std::string_view(service) != "system"; }

// The services of the list whose status is in the mask; false on failure.
bool select(const Names &services, int mask, Names &out) {
    out.clear();
    for (const auto &service : services) {
        int status = 0;
        if (VLIBServiceStatusGet(service.c_str(), &status) != 0) return false;
        if (status & mask) out.push_back(service);
    }
    return true;
}

bool dependents(const char *service, Names &out) {
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list) return VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY), false;
    if (VLIBServiceReverseTraversal(service, list.addr()) != 0) return false;
    out = velm::svc::names_of(list.get());
    return true;
}

// Run key first, jobs second: the reference counts of the jobs then no
// longer count the service being stopped or paused.
int halt(const Names &services, int runkey, int action) {
    for (const auto &service : services) {
        if (VLIBServicecfgServiceRunkeySet(service.c_str(), runkey) != 0) return -1;
        if (VLIBServiceInitjobAction(service.c_str(), action) != 0) return -1;
    }
    return 0;
}

bool has_reason(const char *service, Names &reasons) {
    return velm::svc::read_item(service, VLIB_SERVICECFG_CUSTOM, reasons);
}

int store_reasons(const char *service, const Names &reasons) {
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list || !velm::svc::replace_in(list.addr(), reasons)) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    return VLIBServicecfgConfigInfoSet(service, VLIB_SERVICECFG_CUSTOM, list.get());
}

// A service's jobs were started without the lock (they are outside
// programs, and a pause by reason run from one of them takes it). Whether it
// may stand as running is decided under the lock, where a pause by reason is
// recorded: with no reason on it or on anything it requires it is marked
// "yes" there. A reason that came in meanwhile (its pause saw the service
// paused and did nothing) wins: the service is marked "pause" there, its jobs
// are stopped again and the start fails as one refused for that reason. When
// the lock or the reasons cannot be had, the start is not recorded and fails;
// its jobs are stopped again, which the jobs' reference counts allow unless
// the service's run key already reads "yes" (then a pause that comes in sees
// it as started and stops it itself).
int settle_started(const std::string &service) {
    int code = 0;
    {
        velm::servicecfg::SettingsChange change;
        const int clear = change.held()
                              ? VLIBServiceResourceCheckAll(service.c_str(), VELM_SERVICE_RESOURCE_CUSTOM, nullptr)
                              : -1;
        if (clear == 1) return VLIBServicecfgServiceRunkeySet(service.c_str(), VLIB_SERVICECFG_RUNKEY_YES);
        code = !change.held() ? VELMERR_LOCK : clear == 0 ? VELMERR_SERVICE_RESOURCE : VLIBCErrGet();
        if (clear == 0 && VLIBServicecfgServiceRunkeySet(service.c_str(), VLIB_SERVICECFG_RUNKEY_PAUSE) != 0)
            code = VLIBCErrGet();
    }
    (void)VLIBServiceInitjobAction(service.c_str(), VLIB_SERVICE_ACTION_PAUSE);
    return VLIBC_FAIL(code);
}

}  // namespace

extern "C" int VLIBServiceStart(const char *szService, int blForce) {
    if (!controllable(szService)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int status = 0;
    if (VLIBServiceStatusGet(szService, &status) != 0) return -1;
    if (status == VELM_SERVICE_RUNNING) return 0;

    velm::SzListOwner start(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    velm::SzListOwner conflict(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!start || !conflict) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (VLIBServiceStartListGet(szService, start.addr(), conflict.addr()) != 0) return -1;

    Names disabled, to_start, to_stop;
    const Names required = velm::svc::names_of(start.get());
    if (!select(required, VELM_SERVICE_DISABLED, disabled) || !select(required, kNotRunning, to_start) ||
        !select(velm::svc::names_of(conflict.get()), kEnabled, to_stop)) {
        return -1;
    }
    if (!blForce && !disabled.empty()) return VLIBC_FAIL(VELMERR_SERVICE_DEPENDENCY);
    if (!blForce && !to_stop.empty()) return VLIBC_FAIL(VELMERR_SERVICE_CONFLICT);

    to_start.emplace_back(szService);
    for (const auto &other : to_stop) {
        if (VLIBServiceStop(other.c_str(), 1) != 0) return -1;
    }
    for (const auto &service : to_start) {
        if (VLIBServiceInitjobAction(service.c_str(), VLIB_SERVICE_ACTION_START) != 0) return -1;
        if (settle_started(service) != 0) return -1;
    }
    return 0;
}

extern "C" int VLIBServiceStop(const char *szService, int blForce) {
    if (!controllable(szService)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int status = 0;
    if (VLIBServiceStatusGet(szService, &status) != 0) return -1;
    if (status == VELM_SERVICE_DISABLED) return 0;
    Names all, enabled;
    if (!dependents(szService, all) || !select(all, kEnabled, enabled)) return -1;
    if (!blForce && !enabled.empty()) return VLIBC_FAIL(VELMERR_SERVICE_DEPENDENCY);
    enabled.emplace_back(szService);
    return halt(enabled, VLIB_SERVICECFG_RUNKEY_NO, VLIB_SERVICE_ACTION_STOP);
}

extern "C" int VLIBServicePause(const char *szService) {
    if (!controllable(szService)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int status = 0;
    if (VLIBServiceStatusGet(szService, &status) != 0) return -1;
    if (status == VELM_SERVICE_DISABLED || status == VELM_SERVICE_PAUSED) return 0;
    Names all, active;
    if (!dependents(szService, all) || !select(all, kRunningOrStopped, active)) return -1;
    active.emplace_back(szService);
    return halt(active, VLIB_SERVICECFG_RUNKEY_PAUSE, VLIB_SERVICE_ACTION_PAUSE);
}

extern "C" int VLIBServiceResume(const char *szService) {
    if (!controllable(szService)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int status = 0;
    if (VLIBServiceStatusGet(szService, &status) != 0) return -1;
    if (status == VELM_SERVICE_RUNNING || status == VELM_SERVICE_DISABLED) return 0;
    Names services;
    if (!dependents(szService, services)) return -1;
    services.emplace_back(szService);
    int result = 0;
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        if (VLIBServiceStatusGet(it->c_str(), &status) != 0) {
            result = -1;
            continue;
        }
        if (status == VELM_SERVICE_RUNNING || status == VELM_SERVICE_DISABLED) continue;
        if (VLIBServiceStart(it->c_str(), 0) == 0) continue;
        // Still waiting for a resource or a required service: it stays paused.
        const int code = VLIBCErrGet();
        if (code != VELMERR_SERVICE_RESOURCE && code != VELMERR_SERVICE_DEPENDENCY) result = -1;
    }
    return result;
}

extern "C" int VLIBServicePauseByReason(const char *szServ, const char *szReason) {
    VLIBC_ARG_NONNULL(szServ, -1);
    VLIBC_ARG_CHECK_TEXT(szReason != nullptr, "NULL != szReason", -1);
    {
        // The list is read and written back as one change: a reason another
        // process adds or removes meanwhile is never lost.
        velm::servicecfg::SettingsChange change;
        if (!change.held()) return -1;
        Names reasons;
        if (!has_reason(szServ, reasons)) return -1;
        if (!velm::svc::contains(reasons, szReason)) {
            reasons.emplace_back(szReason);
            if (store_reasons(szServ, reasons) != 0) return -1;
        }
    }
    return VLIBServicePause(szServ);
}

extern "C" int VLIBServiceResumeByReason(const char *szServ, const char *szReason) {
    VLIBC_ARG_NONNULL(szServ, -1);
    VLIBC_ARG_CHECK_TEXT(szReason != nullptr, "NULL != szReason", -1);
    Names reasons;
    {
        velm::servicecfg::SettingsChange change;
        if (!change.held()) return -1;
        if (!has_reason(szServ, reasons)) return -1;
        if (velm::svc::contains(reasons, szReason)) {
            std::erase(reasons, std::string(szReason));
            if (store_reasons(szServ, reasons) != 0) return -1;
        }
    }
    if (!reasons.empty()) return 0;
    return VLIBServiceResume(szServ) == 0 ? 0 : -1;
}

extern "C" int VLIBServiceRestart(const char *szService) {
    if (!controllable(szService)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int status = 0;
    if (VLIBServiceStatusGet(szService, &status) != 0) return -1;
    if (status == VELM_SERVICE_DISABLED || status == VELM_SERVICE_PAUSED) return 0;
    return VLIBServiceInitjobAction(szService, VLIB_SERVICE_ACTION_RESTART);
}
