// Service classes and the network-change restarts of the daemon groups.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "internal.h"
#include "velm/core/proc.h"
#include "velm/services/netservice.h"
#include "velm/services/plugin.h"
#include "velm/services/service_control.h"
#include "velm/services/servicecfg.h"

VELM_SOURCE_NAME("net_service");

namespace {

constexpr char kPauseReason[] = "sdk-net-service";
constexpr char kWebSysPid[] = "/run/httpd/httpd-sys.pid";

// The member's value as the class test reads it (32 characters); nullopt
// when absent or unreadable.
bool member_is(const char *service, const char *member, const char *expected) {
    char buf[32] = "";
    // A return of 1 is taken as found. An absent or unreadable member gives false just as a
    // different value does, so these classes are off unless the service declares them.
    return VLIBServicecfgStringValueGet(service, member, buf, sizeof(buf)) == 1 && std::strcmp(buf, expected) == 0;
}

struct ClassRow {
    int bit;
    int (*test)(const char *);
};
// VLIBServiceListByType tries the rows in this order and stops at the first match for a service. A
// class without a row here can never be selected by a mask.
const ClassRow kClasses[] = {
    {VLIB_SERVICE_TYPE_IP_SENSITIVE, VLIBServiceIsIPSensitive},
    {VLIB_SERVICE_TYPE_MTU_SENSITIVE, VLIBServiceIsMtuSensitive},
    {VLIB_SERVICE_TYPE_HOSTNAME_SENSITIVE, VLIBServiceIsHostnameSensitive},
    {VLIB_SERVICE_TYPE_FILE_PROTOCOL, VLIBServiceIsFileProtocol},
    {VLIB_SERVICE_TYPE_APPLICATION, VLIBServiceIsApp},
};

}  // namespace

extern "C" int VLIBServiceIsIPSensitive(const char *szService) {
    VLIBC_ARG_NONNULL(szService, 0);
    return member_is(szService, "ip_sensitive", "yes");
}
extern "C" int VLIBServiceIsMtuSensitive(const char *szService) {
    VLIBC_ARG_NONNULL(szService, 0);
    return member_is(szService, "mtu_sensitive", "yes");
}
extern "C" int VLIBServiceIsHostnameSensitive(const char *szService) {
    VLIBC_ARG_NONNULL(szService, 0);
    return member_is(szService, "hostname_sensitive", "yes");
}
extern "C" int VLIBServiceIsFileProtocol(const char *szService) {
    VLIBC_ARG_NONNULL(szService, 0);
    return member_is(szService, "is_file_protocol", "yes");
}
extern "C" int VLIBServiceIsApp(const char *szService) {
    VLIBC_ARG_NONNULL(szService, 0);
    char buf[32] = "";
    int r = VLIBServicecfgStringValueGet(szService, "is_application", buf, sizeof(buf));
    // The default is the reverse of the other classes: a service counts as an application unless
    // the member can be read and says "no".
    return !(r == 1 && std::strcmp(buf, "no") == 0);
}

extern "C" int VLIBServiceListByType(int typeMask, VLIBCSzList **ppslOutService) {
    VLIBC_ARG_NONNULL(ppslOutService, -1);
    VLIBC_ARG_CHECK_TEXT(*ppslOutService != nullptr, "NULL != *ppslOutService", -1);
    velm::SzListOwner all(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!all || VLIBServiceEnum(all.addr()) != 0) return -1;
    for (int i = 0; i < all->nItem; ++i) {
        const char *service = VLIBCSzListGet(all.get(), i);
        for (const ClassRow &row : kClasses) {
            // One matching class is enough, so the break below spares the remaining setting reads
            // and keeps a service that fits several classes from being handled twice.
            if (!(typeMask & row.bit) || !row.test(service)) continue;
            // The caller's list may already hold names, so each service is looked up before it is
            // pushed.
            if (VLIBCSzListFind(*ppslOutService, service) < 0 && VLIBCSzListPush(ppslOutService, service) < 0) return -1;
            break;
        }
    }
    // The length of the whole list, including names the caller had put there before.
    return (*ppslOutService)->nItem;
}

extern "C" int VLIBServiceRestartByType(int typeMask) {
    // An empty mask selects nothing, so the service enumeration is skipped. VLIBNetService relies
    // on this when it is called without a change.
    if (typeMask == 0) return 0;
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list || VLIBServiceListByType(typeMask, list.addr()) < 0) return -1;
    int result = 0;
    for (int i = 0; i < list->nItem; ++i) {
        // A failed restart does not keep the remaining services from being restarted; it only
        // turns the final result into -1.
        if (VLIBServiceRestart(VLIBCSzListGet(list.get(), i)) != 0) result = -1;
    }
    return result;
}

namespace {

const char *verb_of(int action) {
    switch (action) {
        case VLIB_NET_SERVICE_STOP: return "stop";
        case VLIB_NET_SERVICE_START: return "start";
        case VLIB_NET_SERVICE_RESTART: return "restart";
        // Any other value reads as reload; run_groups has already turned away actions outside the
        // known range.
        default: return "reload";
    }
}

// Two grades of success: ran() accepts any exit status except 255 and negative values, ok() only
// zero. The groups choose between them when they award their bits.
struct Script {
    int status;
    bool ran() const { return status >= 0 && status != 255; }
    bool ok() const { return status == 0; }
};

Script script(const char *name, const char *verb) {
    velm::RunResult r = velm::run_program({std::string(velm::service::kRcDir) + name, verb});
    // 0x100 lies above every exit status, so ran() is true and ok() is false for it.
    return {r.signal ? 0x100 : r.status};  // a script ended by a signal ran, but failed
}

// Each group handles the action and returns the result bits it earned.
unsigned index_group(int action) {
    unsigned bits = 0;
    // Start goes pgsql, velmlogd, velmindexd, and stop takes the same three in reverse. Pause and
    // resume pass the same reason string, so a resume names the pause it is meant to lift.
    if (action == VLIB_NET_SERVICE_START) {
        if (VLIBServiceResumeByReason("pgsql", kPauseReason) == 0) bits |= 0x20;
        if (script("S23velmlogd.sh", "start").ran()) bits |= 0x200000;
        if (VLIBServiceResumeByReason("velmindexd", kPauseReason) == 0) bits |= 0x2000;
        return bits;
    }
    if (action == VLIB_NET_SERVICE_STOP) {
        if (VLIBServicePauseByReason("velmindexd", kPauseReason) == 0) bits |= 0x2000;
        if (script("S23velmlogd.sh", "stop").ran()) bits |= 0x200000;
        if (VLIBServicePauseByReason("pgsql", kPauseReason) == 0) bits |= 0x20;
        return bits;
    }
    // Restart and reload both land here. The other two are taken down around the pgsql restart,
    // and bits are earned only by the restart and by bringing them back, so a failed pause or stop
    // does not show in the result.
    VLIBServicePauseByReason("velmindexd", kPauseReason);
    script("S23velmlogd.sh", "stop");
    if (VLIBServiceRestart("pgsql") == 0) bits |= 0x20;
    if (script("S23velmlogd.sh", "start").ran()) bits |= 0x200000;
    if (VLIBServiceResumeByReason("velmindexd", kPauseReason) == 0) bits |= 0x2000;
    return bits;
}

unsigned web_sys_group(int action) {
    // A reload signals the running server through its pid file, and SIGUSR1 asks httpd for a
    // graceful restart; the other actions go through the rc script.
    if (action == VLIB_NET_SERVICE_RELOAD) return VLIBCProcSignalByPidFile(kWebSysPid, SIGUSR1) == 0 ? 0x200 : 0;
    return script("S97apache-sys.sh", verb_of(action)).ran() ? 0x200 : 0;
}

// Each printing script that succeeds earns the bit: one working spooler is
// enough for printing to go on.
unsigned print_group(int action) {
    unsigned bits = 0;
    for (const char *name : {"S55cupsd.sh", "S56gcpd.sh"}) {
        if (script(name, verb_of(action)).ok()) bits |= 0x800;
    }
    return bits;
}

unsigned recover_group(int action) {
    if (action == VLIB_NET_SERVICE_STOP) {
        // The results are ignored because a marker file that is already gone is just as good. This
        // group never earns a bit, whatever the action.
        unlink("/tmp/do_recover.chk");
        unlink("/tmp/do_recover_status.chk");
    }
    return 0;
}

// A plain script group; `reload` is the reload verb or null for none.
unsigned script_group(const char *name, int action, const char *reload, unsigned bit, bool needs_exit0) {
    // A group with no reload verb does nothing on reload and earns no bit, so its daemon keeps
    // running undisturbed.
    const char *verb = action == VLIB_NET_SERVICE_RELOAD ? reload : verb_of(action);
    if (!verb) return 0;
    Script s = script(name, verb);
    return (needs_exit0 ? s.ok() : s.ran()) ? bit : 0;
}

unsigned run_groups(unsigned mask, int action) {
    // The range test depends on the action constants being consecutive, from stop to reload. An
    // action outside it runs nothing and returns 0.
    if (action < VLIB_NET_SERVICE_STOP || action > VLIB_NET_SERVICE_RELOAD) return 0;
    unsigned result = 0;
    if (mask & VLIB_NET_DAEMON_INDEX) result |= index_group(action);
    if (mask & VLIB_NET_DAEMON_WEB_SYS) result |= web_sys_group(action);
    // No program is run for this case: the bit is reported for a plain stop or start when the
    // index group was not asked for as well.
    if ((mask & 0x200) && !(mask & VLIB_NET_DAEMON_INDEX) &&
        (action == VLIB_NET_SERVICE_STOP || action == VLIB_NET_SERVICE_START)) {
        result |= 0x40;
    }
    if (mask & VLIB_NET_DAEMON_PRINT) result |= print_group(action);
    if (mask & VLIB_NET_DAEMON_RECOVER) result |= recover_group(action);
    if (mask & VLIB_NET_DAEMON_RELAY) result |= script_group("S13velmrelayd.sh", action, "hup", 0x100000, false);
    // The index group also handles this script and sets the same bit. When both groups are asked
    // for, the script is run by each, and the bit is set if either earned it; only this call
    // insists on exit status 0.
    if (mask & VLIB_NET_DAEMON_LOG) result |= script_group("S23velmlogd.sh", action, nullptr, 0x200000, true);
    if (mask & VLIB_NET_DAEMON_ISCSI) result |= script_group("S78iscsitrg.sh", action, nullptr, 0x400000, false);
    if (mask & VLIB_NET_DAEMON_NSLCD) result |= script_group("S11nslcd.sh", action, nullptr, 0x1000000, false);
    if (mask & VLIB_NET_DAEMON_PPPOE_RELAY) result |= script_group("S98pppoerelay.sh", action, nullptr, 0x800000, false);
    return result;
}

// Called once before the PRE plug-ins with a result of 0 and again before the POST plug-ins with
// the bits actually earned, so both see the same set of arguments.
void set_plugin_args(VLIB_PLUGIN *plugin, int flags, int action, int result) {
    VLIBPluginSetArgInt(plugin, "SERVICE_IP_CHANGE", (flags & VLIB_NET_CHANGE_IP) ? 1 : 0);
    VLIBPluginSetArgInt(plugin, "SERVICE_HOSTNAME_CHANGE", (flags & VLIB_NET_CHANGE_HOSTNAME) ? 1 : 0);
    VLIBPluginSetArgInt(plugin, "SERVICE_MTU_CHANGE", (flags & VLIB_NET_CHANGE_MTU) ? 1 : 0);
    VLIBPluginSetArgInt(plugin, "SERVICE_DAEMON_ACTION", action);
    VLIBPluginSetArgInt(plugin, "RESULT", result);
}

}  // namespace

extern "C" int VLIBNetService(unsigned daemonMask, int action, const VLIB_NET_CHANGE *pChange) {
    // A null change is the same as one without flags: no plug-ins run and no service class is
    // restarted, only the groups in daemonMask.
    const int flags = pChange ? pChange->changeFlags : 0;
    if (daemonMask == 0 && flags == 0) {
        syslog(LOG_ERR, "%s(%d):  bad parameter", "VLIBNetService", __LINE__);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // A change only ever restarts: stopping the relay, iSCSI and PPPoE
    // daemons because an address changed would cut the appliance off.
    if (flags != 0 && action != VLIB_NET_SERVICE_RESTART) {
        VELM_LOG(LOG_ERR, "Error! Only support ACTION_RESTART by eType");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // No lock is held here: the plug-ins, the restarts and the scripts are
    // outside programs, and any of them may change a service (a plug-in
    // running a pause), which takes the service-manager lock. Each change of
    // a service's settings below takes that lock for itself.
    const int caller_code = VLIBCErrGet();
    // The caller's error code, file and line are put back after a completed run, so errors left
    // behind by single plug-ins, services or scripts do not leak out. When plug-in setup fails
    // they are not restored, and the error stays for the caller to read.
    const char *caller_file = VLIBCErrGetFile();
    const int caller_line = VLIBCErrGetLine();

    VLIB_PLUGIN *plugin = nullptr;
    unsigned result = 0;
    bool failed = false;
    if (flags != 0) {
        // Without the plug-in context nothing is restarted at all, and the call ends with -1.
        if (VLIBPluginInit("service", "service", &plugin) != 0) {
            VELM_LOG(LOG_ERR, "Fail to do plugin init" VELM_ERR_FMT, VELM_ERR_ARGS);
            failed = true;
        } else {
            set_plugin_args(plugin, flags, action, 0);
            // A failing PRE plug-in is logged but has no veto; the restarts go ahead.
            if (VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin) != 0) {
                VELM_LOG(LOG_ERR, "Fail to execute service plugin (PRE)");
            }
        }
    }
    if (!failed) {
        // Change flags add groups to those the caller asked for, so a change with a daemonMask of
        // 0 still has work to do. Bits may overlap: a hostname change brings 0x200000, which
        // 0x340000 from an address change already contains.
        unsigned mask = daemonMask;
        int classes = 0;
        if (flags & VLIB_NET_CHANGE_IP) {
            mask |= 0x340000;
            classes |= VLIB_SERVICE_TYPE_IP_SENSITIVE;
        }
        if (flags & VLIB_NET_CHANGE_HOSTNAME) {
            mask |= 0x200000;
            classes |= VLIB_SERVICE_TYPE_HOSTNAME_SENSITIVE;
        }
        if (flags & VLIB_NET_CHANGE_MTU) {
            mask |= 0x7C7FD7FD;
            classes |= VLIB_SERVICE_TYPE_MTU_SENSITIVE;
        }
        // The service classes are restarted before the daemon groups. The outcome is not passed
        // on: the returned bits speak for the groups alone.
        VLIBServiceRestartByType(classes);
        result = run_groups(mask, action);
    }

    if (flags != 0) {
        if (plugin) {
            // The same plug-in context is used again, now with the real result, and released only
            // after the POST step.
            set_plugin_args(plugin, flags, action, static_cast<int>(result));
            if (VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin) != 0) {
                VELM_LOG(LOG_ERR, "Fail to execute service plugin (POST)");
            }
            VLIBPluginExit(plugin);
        } else {
            VELM_LOG(LOG_ERR, "Fail to execute service plugin (POST)");
        }
    }
    if (failed) return -1;
    VLIBCErrSet(caller_code, caller_file, caller_line);
    // A result of 0 is not an error; it means that no group earned a bit.
    return static_cast<int>(result);
}
