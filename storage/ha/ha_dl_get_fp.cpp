#include <dlfcn.h>

#include "common/diag.h"
#include "storage/ha/internal.h"

VELM_SOURCE_NAME("ha_dl_get_fp");

// Looks an entry point up, taking a reference on the library; the caller
// drops it with VELMHADlClose.
extern "C" int VELMHADlGetFP(const char *szName, void **ppFunc) {
    if (ppFunc == nullptr || szName == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Failed to VELMHADlGetFP: %s.\n", szName ? szName : "(null)");
        return -1;
    }
    int rc = VELMHADlInit();
    if (rc == -2) return -2;
    if (rc != 0) {
        VELM_LOG(LOG_ERR, "Failed to VELMHADlGetFP: %s.\n", szName);
        return -1;
    }
    dlerror();
    *ppFunc = dlsym(velm::storage::ha::gHADLHandle, szName);
    dlerror();
    return 0;
}
