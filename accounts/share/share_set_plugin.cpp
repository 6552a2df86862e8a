// The "share_set" plug-in event around a share update.
#include <cstring>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_set_plugin");

namespace {

// Only the low four bits count, and the order of the tests matters: 0x10 gives "normal", 0x3 and
// 0x7 "encrypt", 0x2 "decrypt" and 0x1 "other".
const char *status_text(int status) {
    if (!(status & 0xF)) return "normal";
    if ((status & 0x3) == 0x3) return "encrypt";
    if ((status & 0x3) == 0x2) return "decrypt";
    return "other";
}

// The lists are compared as text, so the same users in another order count as a change. None of
// them may be null.
bool permission_changed(const VELM_SHARE &a, const VELM_SHARE &b) {
    constexpr int kBits = VELM_SHARE_STATUS_WIN_SHARE | VELM_SHARE_STATUS_ACL | VELM_SHARE_STATUS_SKIP_SMB_PERM;
    return (a.status & kBits) != (b.status & kBits) || std::strcmp(a.szInvalidUsers, b.szInvalidUsers) != 0 ||
           std::strcmp(a.szReadList, b.szReadList) != 0 || std::strcmp(a.szWriteList, b.szWriteList) != 0;
}

}  // namespace

extern "C" int ShareSetPluginInit(VLIB_PLUGIN **ppPlugin) { return VLIBPluginInit("share", "share_set", ppPlugin); }

extern "C" int ShareSetPluginAction(VLIB_PLUGIN *pPlugin, int action, const VELM_SHARE *pOld, const VELM_SHARE *pNew,
                                    int result) {
    // Tested before the records, so without a ready plug-in even a bad record gives 0.
    if (!VLIBPluginIsReady(pPlugin)) return 0;
    if (!pNew || !pNew->szName || !*pNew->szName || !pNew->szPath || !*pNew->szPath) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    int ret = 0;
    // A failure is only noted here, and the remaining arguments are still set. The check before
    // the action then keeps it from running with an incomplete set.
    auto set = [&](const char *name, const char *value) {
        if (VLIBPluginSetArg(pPlugin, name, value) != 0) ret = -1;
    };
    // Without an old record the ORIGIN arguments are left out and PERMISSION_CHANGE is "0".
    if (pOld) {
        set("ORIGIN_SHARE_STATUS", status_text(pOld->status));
        set("ORIGIN_SHARE_NAME", pOld->szName);
        set("ORIGIN_SHARE_PATH", pOld->szPath);
    }
    set("SHARE_STATUS", status_text(pNew->status));
    set("SHARE_NAME", pNew->szName);
    set("SHARE_PATH", pNew->szPath);
    set("PERMISSION_CHANGE", pOld && permission_changed(*pOld, *pNew) ? "1" : "0");
    if (VLIBPluginSetArgInt(pPlugin, "RESULT", result) != 0) ret = -1;
    if (ret != 0) return -1;
    return VLIBPluginAction(action, pPlugin);
}

extern "C" void ShareSetPluginExit(VLIB_PLUGIN *pPlugin) { VLIBPluginExit(pPlugin); }
