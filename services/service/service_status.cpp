// The services, their status and the status check.
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/owners.h"
#include "control_internal.h"
#include "velm/services/service_control.h"
#include "velm/services/service_initjob.h"
#include "velm/services/servicecfg.h"

// Lists the services and works out whether each is disabled, paused, stopped or running.
// VLIBServiceStatusGet asks the run key first and turns to VLIBServiceCheckStatus only for an
// enabled service; VLIBServiceStatusSelect filters a list through that result. The check puts each
// configured job, volume and shared folder to its own test by way of all_hold. Nothing is cached,
// so each call reads the configuration again.
VELM_SOURCE_NAME("service_status");

namespace {

using velm::svc::Names;

// Every part of the check must pass; an item that cannot be read counts as
// not running, and is logged so that a broken file does not pass silently
// for a stopped service.
bool all_hold(const char *service, int bit, auto present) {
    Names items;
    if (!velm::svc::read_item(service, bit, items)) {
        VELM_LOG(LOG_ERR, "Failed to read item %d of service [%s] " VELM_ERR_FMT, bit, service, VELM_ERR_ARGS);
        return false;
    }
    for (const auto &item : items) {
        if (!present(item.c_str())) return false;
    }
    // An empty item holds too: an enabled service with no jobs and no resources counts as running.
    return true;
}

}  // namespace

extern "C" int VLIBServiceEnum(VLIBCSzList **ppList) {
    if (!ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::SzListOwner paths(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!paths) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (VLIBServicecfgEnum(paths.addr()) != 0) return -1;
    for (const auto &path : velm::svc::names_of(paths.get())) {
        std::string_view name = path;
        name = name.substr(name.rfind('/') + 1);
        // Cutting four characters unchecked relies on VLIBServicecfgEnum, which lists only paths
        // ending in ".cfg".
        name.remove_suffix(4);  // ".cfg"
        if (VLIBCSzListPush(ppList, std::string(name).c_str()) < 0) return -1;
    }
    return 0;
}

extern "C" int VLIBServiceCheckStatus(const char *szService) {
    if (!szService) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The parts run in order and the first that fails skips the rest. Only a result of exactly 1
    // counts as present, so an error from a job or resource check reads as not running. Custom
    // entries are not looked at here.
    const bool running =
        all_hold(szService, VLIB_SERVICECFG_UPSTART, [](const char *job) { return VLIBServicectlIsJobRunning(job, VLIB_INITJOB_UPSTART) == 1; }) &&
        all_hold(szService, VLIB_SERVICECFG_SYSV, [](const char *job) { return VLIBServicectlIsJobRunning(job, VLIB_INITJOB_SYSV) == 1; }) &&
        all_hold(szService, VLIB_SERVICECFG_VOLUME, [](const char *v) { return VLIBServiceResourceCheck(VELM_SERVICE_RESOURCE_VOLUME, v) == 1; }) &&
        all_hold(szService, VLIB_SERVICECFG_SHARE, [](const char *s) { return VLIBServiceResourceCheck(VELM_SERVICE_RESOURCE_SHARE, s) == 1; });
    return running ? 1 : 0;
}

extern "C" int VLIBServiceStatusGet(const char *szService, int *pStatus) {
    if (!szService || !pStatus) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // A disabled or paused service is reported as such whatever its jobs are doing; the jobs
    // matter only once the run key says yes.
    switch (velm::svc::runkey(szService)) {
    case velm::svc::Runkey::No: *pStatus = VELM_SERVICE_DISABLED; return 0;
    case velm::svc::Runkey::Pause: *pStatus = VELM_SERVICE_PAUSED; return 0;
    case velm::svc::Runkey::Yes: break;
    case velm::svc::Runkey::Failed: return -1;
    }
    const int running = VLIBServiceCheckStatus(szService);
    if (running < 0) return -1;
    *pStatus = running ? VELM_SERVICE_RUNNING : VELM_SERVICE_STOPPED;
    return 0;
}

extern "C" int VLIBServiceStatusSelect(VLIBCSzList **ppList, int mask, VLIBCSzList **ppOut) {
    if (!ppList || !*ppList || (ppOut && !*ppOut)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names kept;
    for (const auto &service : velm::svc::names_of(*ppList)) {
        int status = 0;
        // One service whose status cannot be had fails the whole selection, before either list is
        // changed.
        if (VLIBServiceStatusGet(service.c_str(), &status) != 0) return -1;
        // The status values are tested as bits, so a mask may join several, such as running and
        // paused, to keep services in either state.
        if (status & mask) kept.push_back(service);
    }
    // With an output list the kept names are added to it and the input stays as it was; without
    // one they replace the input list.
    if (ppOut) return velm::svc::append_to(ppOut, kept) ? 0 : -1;
    return velm::svc::replace_in(ppList, kept) ? 0 : -1;
}
