// The space-block record: allocation, reset, free, and the field layout of
// each on-disk version.
#include <cstdlib>

#include "common/diag.h"
#include "storage/space/internal.h"

// Makes, resets and releases the in-memory space block, and gives the field order of each on-disk
// version. A block owns its list of array UUIDs: the allocation creates it, a reset empties it but
// keeps it, and the free releases it with the record. Callers pair the allocation with the free
// and may reset the same record between two uses.
VELM_SOURCE_NAME("space_block");

namespace velm::storage::space {

BlockLayout block_layout(uint32_t version) {
    using F = BlockField;
    // Static, because the returned layout points into these arrays. Their order is the disk
    // format: moving a field would misread blocks already written. Version 3 adds Cross, 4 puts
    // Reuse and Desc before it, 5 puts the two cache fields after it.
    static constexpr F kV1[] = {F::Type, F::Reference, F::HasLvm, F::VgPath, F::VgUuid, F::PvCount};
    static constexpr F kV2[] = {F::Type, F::Reference, F::HasLvm, F::VgPath, F::VgUuid, F::PvCount, F::Raids};
    static constexpr F kV3[] = {F::Type, F::Reference, F::Cross, F::HasLvm, F::VgPath, F::VgUuid, F::PvCount, F::Raids};
    static constexpr F kV4[] = {F::Type,   F::Reference, F::Reuse,  F::Desc,    F::Cross,
                                F::HasLvm, F::VgPath,    F::VgUuid, F::PvCount, F::Raids};
    static constexpr F kV5[] = {F::Type,      F::Reference, F::Reuse,  F::Desc,   F::Cross,   F::CacheMode,
                                F::CacheUuid, F::HasLvm,    F::VgPath, F::VgUuid, F::PvCount, F::Raids};
    switch (version) {
        case 1: return {kV1, static_cast<int>(std::size(kV1))};
        case 2: return {kV2, static_cast<int>(std::size(kV2))};
        case 3: return {kV3, static_cast<int>(std::size(kV3))};
        case 4: return {kV4, static_cast<int>(std::size(kV4))};
        case 5: return {kV5, static_cast<int>(std::size(kV5))};
        default: return {nullptr, 0};
    }
}

}  // namespace velm::storage::space

extern "C" VELM_BLOCK *VELMSpaceBlockAlloc(void) {
    auto *block = static_cast<VELM_BLOCK *>(calloc(1, sizeof(VELM_BLOCK)));
    if (block == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc VELM_BLOCK, errno=%m");
        return nullptr;
    }
    // The version stays 0 here; a reset or VELMSpaceBlockInit sets it.
    block->cacheMode = VELM_BLOCK_CACHE_NONE;
    block->pRaidUuids = VLIBCSzListAlloc(128);
    if (block->pRaidUuids == nullptr) {
        VELM_LOG(LOG_ERR, "failed to alloc VELM_BLOCK, errno=%m");
        free(block);
        return nullptr;
    }
    return block;
}

extern "C" void VELMSpaceBlockFree(VELM_BLOCK *pBlock) {
    if (pBlock == nullptr) return;
    VLIBCSzListFree(pBlock->pRaidUuids);
    free(pBlock);
}

extern "C" void VELMSpaceBlockReset(VELM_BLOCK *pBlock) {
    if (pBlock == nullptr) return;
    // Kept across the memset, which would otherwise lose the list and leave later pushes without
    // one.
    VLIBCSzList *uuids = pBlock->pRaidUuids;
    memset(pBlock, 0, sizeof *pBlock);
    pBlock->version = VELM_BLOCK_VERSION;
    pBlock->cacheMode = VELM_BLOCK_CACHE_NONE;
    pBlock->pRaidUuids = uuids;
    if (uuids != nullptr) VLIBCSzListClear(uuids);
}
