// The few service-control operations the network-change restarts need, in
// their plainest form: restart, pause and resume act on the service's own
// init jobs only (no dependency walk, no shared-job reference counts, no
// status check afterwards). The full service layer replaces this file.
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "internal.h"
#include "velm/services/service_control.h"
#include "velm/services/servicecfg.h"

// Starts and stops a service's init jobs as its stored run key allows, and keeps the list of
// reasons it is paused for. Restart, pause and resume check the name, read the run key and hand
// one verb to jobs_do, which reads the job names afresh on each call. Pause and resume edit the
// stored reasons before they look at the run key. Nothing is kept in memory between calls, so the
// order in which reasons, run key and jobs change decides what a failed call leaves behind.
VELM_SOURCE_NAME("service_control");

namespace {

constexpr char kInitctl[] = "/sbin/initctl";
constexpr char kSysvDir[] = "/usr/velm/etc/rc.sysv";
constexpr int kErrScript = 0xD400;

// The flag is only ever cleared here, so one flag can span several calls if the caller starts it
// as true. An empty result with the flag still set means the service has no such jobs.
std::vector<std::string> config_list(const char *service, int bit, bool *ok) {
    std::vector<std::string> items;
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list || VLIBServicecfgConfigInfoGet(service, bit, list.addr()) != 0) {
        *ok = false;
        return items;
    }
    for (int i = 0; i < list->nItem; ++i) items.emplace_back(VLIBCSzListGet(list.get(), i));
    return items;
}

// Runs one verb on every init job of the service: upstart jobs through the
// control tool, rc.sysv scripts directly. 0 or -1.
int jobs_do(const char *service, const char *verb) {
    bool ok = true;
    std::vector<std::string> upstart = config_list(service, VLIB_SERVICECFG_UPSTART, &ok);
    std::vector<std::string> sysv = config_list(service, VLIB_SERVICECFG_SYSV, &ok);
    // Both lists must be readable before the first job is touched; a half-read configuration
    // changes nothing.
    if (!ok) return -1;
    const bool restart = std::strcmp(verb, "restart") == 0;
    for (const std::string &job : upstart) {
        if (!velm::service::safe_name(job)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        // The result of the stop is ignored on purpose of the sequence: a job that was not running
        // must still reach the start below, and only that start decides success.
        if (restart) velm::run_program({kInitctl, "stop", job});
        // The first failure ends the run, and jobs handled before it keep their new state. With
        // upstart jobs a and b, a failing b leaves a changed and the rc.sysv scripts not run.
        if (!velm::run_program({kInitctl, restart ? "start" : verb, job}).ok()) return VLIBC_FAIL(VELMERR_EXEC);
    }
    for (const std::string &script : sysv) {
        if (!velm::service::safe_name(script)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        // Scripts get the verb unchanged, "restart" included, unlike the upstart jobs, where it is
        // split into stop and start.
        if (!velm::run_program({std::string(kSysvDir) + "/" + script + ".sh", verb}).ok()) return VLIBC_FAIL(kErrScript);
    }
    return 0;
}

bool usable(const char *service) { return service && *service && std::strcmp(service, "system") != 0; }

}  // namespace

extern "C" int VLIBServiceEnum(VLIBCSzList **ppList) {
    if (!ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::SzListOwner paths(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!paths || VLIBServicecfgEnum(paths.addr()) != 0) return -1;
    for (int i = 0; i < paths->nItem; ++i) {
        std::string name = VLIBCSzListGet(paths.get(), i);
        // Cuts a path down to the service name: "/usr/velm/etc/velmservice.d/abc.cfg" becomes
        // "abc.cfg" here and "abc" on the next line. Without a '/', rfind gives npos, and npos + 1
        // wraps to 0, which keeps the whole string.
        name = name.substr(name.rfind('/') + 1);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cfg") == 0) name.resize(name.size() - 4);
        if (VLIBCSzListPush(ppList, name.c_str()) < 0) return -1;
    }
    return 0;
}

extern "C" int VLIBServiceRestart(const char *szService) {
    if (!usable(szService)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int runkey = 0;
    if (VLIBServicecfgServiceRunkeyGet(szService, &runkey) != 0) return -1;
    // A disabled or paused service is left alone and the call still succeeds, so a restart cannot
    // bring back a service that is meant to be down.
    if (runkey != VLIB_SERVICECFG_RUNKEY_YES) return 0;
    return jobs_do(szService, "restart");
}

namespace {

// Adds (add) or removes the reason; the reasons left afterwards, or -1.
int edit_reasons(const char *service, const char *reason, bool add) {
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list || VLIBServicecfgConfigInfoGet(service, VLIB_SERVICECFG_CUSTOM, list.addr()) != 0) return -1;
    int at = VLIBCSzListFind(list.get(), reason);
    // The file is written only when the list really changes. A reason already present is not added
    // twice, so two pauses for the same reason are ended by one resume.
    if (add && at < 0) {
        if (VLIBCSzListPush(list.addr(), reason) < 0) return -1;
        if (VLIBServicecfgConfigInfoSet(service, VLIB_SERVICECFG_CUSTOM, list.get()) != 0) return -1;
    } else if (!add && at >= 0) {
        VLIBCSzListRemove(list.get(), at);
        if (VLIBServicecfgConfigInfoSet(service, VLIB_SERVICECFG_CUSTOM, list.get()) != 0) return -1;
    }
    // Callers rely on this count being taken after the edit: 0 tells resume that nothing holds the
    // service any more.
    return list->nItem;
}

}  // namespace

extern "C" int VLIBServicePauseByReason(const char *szServ, const char *szReason) {
    VLIBC_ARG_NONNULL(szServ, -1);
    VLIBC_ARG_CHECK_TEXT(szReason != nullptr, "NULL != szReason", -1);
    if (!usable(szServ)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The reason is stored before the run key is read, so it is recorded even for a service that
    // is disabled or already paused; those two cases then return 0 without stopping a job.
    if (edit_reasons(szServ, szReason, true) < 0) return -1;
    int runkey = 0;
    if (VLIBServicecfgServiceRunkeyGet(szServ, &runkey) != 0) return -1;
    if (runkey != VLIB_SERVICECFG_RUNKEY_YES) return 0;
    // The run key changes before the jobs stop. If a stop fails, the call returns -1 but the
    // service stays marked as paused, and a later resume can start it.
    if (VLIBServicecfgServiceRunkeySet(szServ, VLIB_SERVICECFG_RUNKEY_PAUSE) != 0) return -1;
    return jobs_do(szServ, "stop");
}

extern "C" int VLIBServiceResumeByReason(const char *szServ, const char *szReason) {
    VLIBC_ARG_NONNULL(szServ, -1);
    VLIBC_ARG_CHECK_TEXT(szReason != nullptr, "NULL != szReason", -1);
    if (!usable(szServ)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int left = edit_reasons(szServ, szReason, false);
    // Other reasons still hold the service, which is a success. With reasons "a" and "b" stored,
    // resuming "a" leaves 1 and ends here; resuming "b" then leaves 0 and goes on.
    if (left != 0) return left < 0 ? -1 : 0;
    int runkey = 0;
    if (VLIBServicecfgServiceRunkeyGet(szServ, &runkey) != 0) return -1;
    if (runkey != VLIB_SERVICECFG_RUNKEY_PAUSE) return 0;
    // Here the jobs come first and the run key last. A failed start leaves the service marked as
    // paused, and since removing an absent reason is no error, the same resume can be called again
    // to retry.
    if (jobs_do(szServ, "start") != 0) return -1;
    return VLIBServicecfgServiceRunkeySet(szServ, VLIB_SERVICECFG_RUNKEY_YES);
}
