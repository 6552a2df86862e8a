// The name-server list: the static list, the DNS mode and the installation
// of the list of the current mode as "/etc/resolv.conf".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/named_lock.h"
#include "common/rewrite.h"
#include "common/run.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"
#include "velm/services/dns.h"
#include "velm/services/net.h"
#include "velm/services/netservice.h"

VELM_SOURCE_NAME("net_dns");

namespace {

constexpr char kSettings[] = "/etc/velminfo.conf";
constexpr char kDhcpClient[] = "/sbin/dhcpcd";
constexpr int kHostLockTimeout = 5;

bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool usable_address(const char *text) { return text && *text && VELMNetIPFamilyGet(text) != 0; }

// The file whose list the current mode installs; null when there is
// nothing to install.
const char *source_of_mode() {
    char mode[32] = "";
    VLIBCFileGetKeyValue(kSettings, "dns_mode", mode, sizeof(mode), 0);
    if (std::strcmp(mode, "static") == 0) return exists(VELM_RESOLV_CONF_STATIC) ? VELM_RESOLV_CONF_STATIC : nullptr;
    if (exists(VELM_RESOLV_CONF_PPPOE) && VELMServicePPPoEStatusGet(0) == 1) return VELM_RESOLV_CONF_PPPOE;
    if (!exists(VELM_RESOLV_CONF_DHCP)) return nullptr;
    if (!VLIBCProcIsProcAlive(kDhcpClient)) {
        // What a client that no longer runs left behind is stale.
        unlink(VELM_RESOLV_CONF_DHCP);
        return nullptr;
    }
    return VELM_RESOLV_CONF_DHCP;
}

// The list is copied into a fresh file beside "/etc/resolv.conf" that
// replaces it in one rename: a resolver never finds the file missing or
// half-written, and a failed copy leaves the old list in place.
[[nodiscard]] int install(const char *source, bool &changed) {
    if (velm::run_program({"/usr/bin/diff", source, VELM_RESOLV_CONF}).ok()) return 0;
    if (VLIBCFileLock(VLIBC_LOCK_HOST | VLIBC_LOCK_MODE_EXCLUSIVE, kHostLockTimeout) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCFileLock failed." VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    int result = 0;
    velm::Rewrite::Options options;
    options.fresh = true;
    options.mode = 0644;
    options.source = kVelmSourceName;
    velm::Rewrite resolv(VELM_RESOLV_CONF, options);
    if (!resolv.open()) {
        result = -1;
    } else if (!velm::run_program({"/bin/cp", source, resolv.scratch_path()}).ok()) {
        VELM_LOG(LOG_ERR, "copy %s form %s failed: %m", VELM_RESOLV_CONF, source);
        result = VLIBC_FAIL(VELMERR_DNS_COPY);
    } else if (!resolv.commit()) {
        result = -1;
    }
    VLIBCFileUnlock(VLIBC_LOCK_HOST);
    changed = result == 0;
    return result;
}

// The daemons are told once the host lock is given back (by the public
// calls, after every lock of theirs): they are outside programs, and one
// that reads the host settings takes it.
int tell_daemons(int result, bool changed) {
    if (result == 0 && changed) {
        VELMServiceDDNSDaemonAction(VELM_DDNS_REREAD);
        VLIBNetService(VLIB_NET_DAEMON_RELAY, VLIB_NET_SERVICE_RELOAD, nullptr);
    }
    return result;
}

// Installs the list of the current mode. A list staged at the shared name
// (by another program) is removed once it is installed; a list set here is
// staged under a name of its own and never at the shared one, so that no
// update can drop a list another caller staged.
[[nodiscard]] int install_mode_list(bool &changed) {
    const velm::NamedLock lock(VLIBC_LOCK_HOST | VLIBC_LOCK_MODE_EXCLUSIVE, kHostLockTimeout);
    if (!lock.held()) {
        VELM_LOG(LOG_ERR, "VLIBCFileLock failed." VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    const char *source = source_of_mode();
    const int result = source ? install(source, changed) : 0;
    if (result == 0 && source && std::strcmp(source, VELM_RESOLV_CONF_STATIC) == 0) unlink(VELM_RESOLV_CONF_STATIC);
    return result;
}

// The mode's list (or `list`, a list this caller staged) installed with
// `mode` in force; on failure the mode is put back as it was, so that the
// list the old mode follows (the DHCP client's) goes on being installed.
// The whole change holds the host lock (taken again, re-entrant, by the
// install): the mode put back is never one read before another caller set
// its list, and no update installs the list of a mode changed meanwhile.
[[nodiscard]] int change_mode(const char *mode, const char *list, bool &changed) {
    const velm::NamedLock lock(VLIBC_LOCK_HOST | VLIBC_LOCK_MODE_EXCLUSIVE, kHostLockTimeout);
    if (!lock.held()) {
        VELM_LOG(LOG_ERR, "VLIBCFileLock failed." VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    char previous[32] = "";
    VLIBCFileGetKeyValue(kSettings, "dns_mode", previous, sizeof(previous), 0);
    if (VLIBCConfInfoSetKeyValue("dns_mode", mode) != 0) return -1;
    const int result = list ? install(list, changed) : install_mode_list(changed);
    if (result != 0 && std::strcmp(previous, mode) != 0) {
        const int code = VLIBCErrGet();
        if (VLIBCConfInfoSetKeyValue("dns_mode", previous) != 0)
            VELM_LOG(LOG_ERR, "Failed to put back dns_mode [%s]" VELM_ERR_FMT, previous, VELM_ERR_ARGS);
        VLIBC_ERR_SET(code);
    }
    return result;
}

}  // namespace

extern "C" int VELMNetDnsUpdate(void) {
    bool changed = false;
    const int result = install_mode_list(changed);
    return tell_daemons(result, changed);
}

extern "C" int VELMNetDnsModeSet(const char *szMode) {
    VLIBC_ARG_NONNULL(szMode, -1);
    if (std::strcmp(szMode, "static") != 0 && std::strcmp(szMode, "auto") != 0) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    bool changed = false;
    const int result = change_mode(szMode, nullptr, changed);
    return tell_daemons(result, changed);
}

extern "C" int VELMNetDnsListSet(const VLIBCSzList *pList) {
    if (!pList || pList->nItem < 1) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::string text;
    for (int i = 0; i < pList->nItem; ++i) {
        const char *addr = VLIBCSzListGet(pList, i);
        if (!usable_address(addr)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        text += std::string("nameserver\t") + addr + "\n";
    }
    // The list is staged beside the shared staging name under a fresh name
    // of this call's own (mode 0600), installed from there and removed on
    // every path: it lives only for this call and needs no sync.
    velm::TempFile staged(std::string(VELM_RESOLV_CONF_STATIC) + ".XXXXXX");
    if (!staged) return VLIBC_FAIL(VELMERR_OPEN);
    if (write(staged.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) || !staged.close())
        return VLIBC_FAIL(VELMERR_WRITE);
    bool changed = false;
    const int result = change_mode("static", staged.path().c_str(), changed);
    return tell_daemons(result, changed) == 0 ? 0 : -1;
}

extern "C" int VELMNetDnsSet(const char *szAddr) {
    if (!usable_address(szAddr)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VLIBCSzList *list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (!list || VLIBCSzListPush(&list, szAddr) < 0) {
        VLIBCSzListFree(list);
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    int result = VELMNetDnsListSet(list);
    VLIBCSzListFree(list);
    return result;
}
