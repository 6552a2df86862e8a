#include <unistd.h>

#include <cstdlib>

#include "common/diag.h"
#include "common/child_wait.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"
#include "velm/services/plugin.h"

VELM_SOURCE_NAME("plugin_action");

namespace {

// Each script: standard streams on "/dev/null", lock files closed, its own
// session, working directory "/", the environment the child has built.
constexpr int kScriptFlags = VLIBC_PROC_FORK_NULL_IO | VLIBC_PROC_FORK_CLOSE_LOCKS |
                             VLIBC_PROC_FORK_CHDIR_ROOT | VLIBC_PROC_FORK_NEW_SESSION;

// The scripts see exactly PATH and the handle's arguments.
bool build_environment(const VLIBCSzHash *args) {
    if (!args || clearenv() != 0 || setenv("PATH", VLIB_PLUGIN_PATH_ENV, 1) != 0) return false;
    VLIBCSzList *names = VLIBCSzListAlloc(1024);
    bool built = names && VLIBCSzHashEnumKey(args, &names) >= 0;
    for (int i = 0; built && i < names->nItem; ++i) {
        const char *name = VLIBCSzListGet(names, i);
        const char *value = VLIBCSzHashGetValue(args, name);
        built = value && setenv(name, value, 1) == 0;
    }
    VLIBCSzListFree(names);
    return built;
}

// In the forked child: runs every script in order, whatever each one's
// outcome, and never returns.
[[noreturn]] void run_scripts(int action, const VLIB_PLUGIN &plugin) {
    if (!build_environment(plugin.pArgHash)) _exit(1);
    const char *arg = action == VLIB_PLUGIN_ACTION_PRE ? "--pre" : "--post";
    const VLIBCSzList *scripts = plugin.pScriptList;
    for (int i = 0; scripts && i < scripts->nItem; ++i) {
        const char *script = VLIBCSzListGet(scripts, i);
        bool ran = false;
        if (!script || !VLIBCFileIsRegular(script)) {
            VLIBC_ERR_SET(VELMERR_NOT_EXIST);
        } else {
            // The script's own exit status is its business.
            ran = VLIBCProcExecl(script, kScriptFlags, arg, nullptr) >= 0;
        }
        if (!ran) {
            VELM_LOG(LOG_ERR, "Fail to execute service plugin script (%s %d) " VELM_ERR_FMT,
                     script ? script : "(null)", action, VELM_ERR_ARGS);
        }
    }
    _exit(0);
}

}  // namespace

extern "C" int VLIBPluginAction(int action, VLIB_PLUGIN *pPlugin) {
    VELM_PLUGIN_KEEP_ERR_CODE();
    if (action != VLIB_PLUGIN_ACTION_PRE && action != VLIB_PLUGIN_ACTION_POST) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Plugin action Failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    if (!pPlugin || !pPlugin->bReady) return 0;

    velm::proc::ChildWaitScope waitable;
    // The runner never execs: it drops the lock files, so that a caller killed
    // while its plug-ins run leaves no lock held behind it.
    const int pid = VLIBCProcFork(VLIBC_PROC_FORK_NULL_IO | VLIBC_PROC_FORK_CLOSE_LOCKS);
    if (pid == 0) run_scripts(action, *pPlugin);
    bool failed = pid < 0;
    // A child ended by a signal did not run all the scripts.
    if (pid > 0 && velm::proc::wait_exit_status(pid) != 0) {
        VLIBC_ERR_SET(VELMERR_UNKNOWN);
        failed = true;
    }
    if (failed) {
        VELM_LOG(LOG_ERR, "Plugin action Failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
