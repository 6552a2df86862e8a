// The dynamic-DNS daemon and the sections of its configuration.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/chain.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("ddns");

namespace {

constexpr char kDaemon[] = "/usr/velm/sbin/ddnsd";
constexpr char kScript[] = "/usr/velm/etc/rc.d/S09DDNS.sh";
constexpr char kHeartbeatPid[] = "/var/run/heartbeatd.pid";
constexpr char kDaemonPid[] = "/var/run/ddnsd.pid";

// The step's own result: 0 done, anything else failed; *ran false when the
// daemon is not running and there was nothing to do.
int do_action(int action, bool *ran) {
    switch (action) {
        case VELM_DDNS_STOP:
            // The comma expression clears *ran and returns 0, so stopping a daemon that is not
            // running counts as success with nothing done.
            if (!VLIBCProcIsProcAlive(kDaemon)) return *ran = false, 0;
            return velm::run_program({kScript, "stop"}).ok() ? 0 : 1;
        // Start shares the restart path, so the script gets "restart" whether or not the daemon is
        // already up.
        case VELM_DDNS_START:
        case VELM_DDNS_RESTART:
            return velm::run_program({kScript, "restart"}).ok() ? 0 : 1;
        case VELM_DDNS_REREAD:
            if (!VLIBCProcIsProcAlive(kDaemon)) return *ran = false, 0;
            // A failed signal to the heartbeat process is only logged; the result depends on the
            // daemon's own signal below.
            if (VLIBCProcSignalByPidFile(kHeartbeatPid, SIGHUP) != 0) VELM_LOG(LOG_ERR, "failed to hup %s", kHeartbeatPid);
            return VLIBCProcSignalByPidFile(kDaemonPid, SIGHUP) == 0 ? 0 : 1;
        default:
            return 0;
    }
}

}  // namespace

// Returns 1 when the action was carried out, 0 when the daemon was not running and there was
// nothing to do, and -1 on failure.
extern "C" int VELMServiceDDNSDaemonAction(int action) {
    bool ran = true;
    int r = do_action(action, &ran);
    if (r != 0) {
        syslog(LOG_ERR, "%s(%d) : Failed to do action %d on DDNS daemon, return value=%d", kVelmSourceName, __LINE__,
               action, r);
        return -1;
    }
    return ran ? 1 : 0;
}

extern "C" int VELMDDNSEnumSection(const char *szFile, VELM_DDNS_SECTION **ppList) {
    if (!szFile || !ppList) {
        VLIBCErrSetCode(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    velm::SzListOwner names(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    // A failed allocation is folded into the same -1 as a failed enumeration, so one error path
    // serves both.
    int n = names ? VLIBCFileEnumSection(szFile, names.addr()) : -1;
    if (n < 0) {
        // Saved first because the calls made for the log message may change errno.
        const int saved = errno;
        syslog(LOG_ERR, "%s(%s:%d): Failed to enum %s, ret=%d, velm_error=[%X], errno=%s/%d\n", "VELMDDNSEnumSection",
               kVelmSourceName, __LINE__, szFile, n, VLIBCErrGet(), std::strerror(saved), saved);
        return -1;
    }
    VELM_DDNS_SECTION *head = nullptr;
    int count = 0;
    for (int i = 0; i < names->nItem; ++i) {
        const char *name = VLIBCSzListGet(names.get(), i);
        if (!name) {
            syslog(LOG_ERR, "%s(%s:%d): cannot get DDNSname from list, velm_error=[%X]\n", "VELMDDNSEnumSection",
                   kVelmSourceName, __LINE__, VLIBCErrGet());
            continue;
        }
        // The zeroed node supplies the terminator for the copy below, which writes at most size -
        // 1 bytes; longer names are cut.
        auto *node = static_cast<VELM_DDNS_SECTION *>(std::calloc(1, sizeof(VELM_DDNS_SECTION)));
        if (!node) {
            VELMDDNSSectionListFree(head);
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        std::strncpy(node->szName, name, sizeof(node->szName) - 1);
        // Nodes are added at the front, so sections a, b, c come out as c, b, a.
        node->pNext = head;
        head = node;
        ++count;
    }
    // With no entries *ppList is not written, so the caller should set it to null beforehand or
    // rely on the count.
    if (head) *ppList = head;
    return count;
}

// Must accept null, since the enumeration passes an empty chain here when its first node cannot be
// allocated.
extern "C" void VELMDDNSSectionListFree(VELM_DDNS_SECTION *pList) {
    velm::free_chain(pList);
}
