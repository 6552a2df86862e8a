// The one process-wide handle on the high-availability library, loaded while
// references are held.
#include <dlfcn.h>

#include "common/diag.h"
#include "storage/ha/internal.h"

VELM_SOURCE_NAME("ha_dl_handle");

// Successful VELMHADlInit calls not yet matched by VELMHADlClose: two of each take it through 1,
// 2, 1, 0, and the library is unloaded at 0.
int gHADLHandleRef = 0;

namespace velm::storage::ha {
void *gHADLHandle = nullptr;
}

using velm::storage::ha::gHADLHandle;

namespace {

void unload() {
    if (gHADLHandle != nullptr) dlclose(gHADLHandle);
    gHADLHandle = nullptr;
}

}  // namespace

// Returns 0 with a reference taken, -2 when high availability is not running, or -1 on failure;
// only 0 obliges the caller to close.
extern "C" int VELMHADlInit(void) {
    if (gHADLHandleRef < 0) {
        VELM_LOG(LOG_ERR, "gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    }
    // HAEnvPathInit already ran for this load, and the running state is not asked again.
    if (gHADLHandle != nullptr) {
        ++gHADLHandleRef;
        return 0;
    }
    if (VELMHAIsRunning() != 1) return -2;
    gHADLHandle = dlopen(VELM_HA_LIBRARY, RTLD_LAZY);
    if (gHADLHandle == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to dlopen.\n");
        return -1;
    }
    // Clears an older error, so that the dlerror below speaks of this dlsym alone.
    dlerror();
    auto init = reinterpret_cast<HA_ENV_PATH_INIT_FN>(dlsym(gHADLHandle, "HAEnvPathInit"));
    if (const char *error = dlerror(); error != nullptr) {
        VELM_LOG(LOG_ERR, "Failed to dlsym: %s\n", error);
        // Comes after the log, because dlclose may replace the text that error points to.
        unload();
        return -1;
    }
    if (init == nullptr) {
        VELM_LOG(LOG_ERR, "null function pointer.\n");
        unload();
        return -1;
    }
    if (init() == -1) {
        VELM_LOG(LOG_ERR, "Failed to HAEnvPathInit.\n");
        unload();
        return -1;
    }
    gHADLHandleRef = 1;
    return 0;
}

extern "C" void VELMHADlClose(void) {
    if (gHADLHandleRef < 0) {
        VELM_LOG(LOG_ERR, "gHADLHandleRef < 0.");
        gHADLHandleRef = 0;
    } else if (gHADLHandleRef > 0) {
        --gHADLHandleRef;
    } else if (gHADLHandle != nullptr) {
        VELM_LOG(LOG_ERR, "gHADLHandleRef == 0 but gHADLHandle exists.");
    }
    // The count is also 0 when nothing was loaded, and unload then does nothing.
    if (gHADLHandleRef == 0) unload();
}
