#include <unistd.h>

#include <cstring>

#include "storage/ha/internal.h"
#include "velm/core/proc.h"

namespace {

constexpr const char *kHandlers[] = {"iscsi.cgi",          "iscsihandler.cgi",    "poolhandler.cgi",
                                     "sparehandler.cgi",   "storagehandler.cgi",  "volumehandler.cgi"};
// The kernel keeps at most this many characters of a process name.
constexpr size_t kKernelNameMax = 15;

// The whole name, or the kernel's cut of a longer one. A shorter name is no
// cut and must not pass as the beginning of a handler's name.
bool is_handler_name(const char *name) {
    size_t len = strlen(name);
    for (const char *handler : kHandlers) {
        if (strcmp(name, handler) == 0) return true;
        if (len == kKernelNameMax && strncmp(name, handler, len) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int VELMHAIsStorageCgiCaller(void) {
    if (VELMHAIsRunning() != 1) return 0;
    VLIBC_PROC_INFO *info = nullptr;
    if (VLIBCProcGetByPid(getpid(), &info) < 0 || info == nullptr) return 0;
    int result = is_handler_name(info->szName) ? 1 : 0;
    VLIBCProcInfoFree(info);
    return result;
}
