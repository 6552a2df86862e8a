// The pair of system arrays every internal disk carries: /dev/md0 (system
// partition, partition 1) and /dev/md1 (swap, partition 2).
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_system");

// Releases the two arrays but not the struct, which belongs to the caller. The pointers are reset
// so that none is left to freed memory.
extern "C" void VELMRaidSystemFree(RAID_SYSTEM *pSystem) {
    if (pSystem == nullptr) return;
    VELMRaidInfoFree(pSystem->pRoot);
    VELMRaidInfoFree(pSystem->pSwap);
    pSystem->pRoot = nullptr;
    pSystem->pSwap = nullptr;
}

extern "C" int VELMRaidSystemGet(RAID_SYSTEM *pSystem) {
    if (pSystem == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Both are reset before the first lookup because the failure path frees both. Arrays still
    // held here would be lost, so free them before a second call.
    pSystem->pRoot = nullptr;
    pSystem->pSwap = nullptr;
    static constexpr const char *kArrays[] = {"/dev/md0", "/dev/md1"};
    RAID_INFO **slots[] = {&pSystem->pRoot, &pSystem->pSwap};
    for (int i = 0; i < 2; ++i) {
        // All or nothing: an array that is merely not running fails the call too, and the one
        // already read is released.
        if (VELMRaidInfoGet(kArrays[i], slots[i]) != 1) {
            VELM_LOG(LOG_DEBUG, "Failed to get information of %s, errno=0x%X.", kArrays[i], VLIBCErrGet());
            VLIBC_ERR_SET(VELMERR_OPERATION);
            VELMRaidSystemFree(pSystem);
            return -1;
        }
    }
    return 0;
}
