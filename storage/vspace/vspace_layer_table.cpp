// The layer types in stack order, and the devices a layer line gives.
#include <cstdio>

#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/storage/space_layer.h"

// Maps layer types to their key names in a layer line and reads device paths back out of such a
// line. The table runs from the bottom of the stack to the top, and the search for the top device
// depends on that order.
VELM_SOURCE_NAME("vspace_layer_table");

namespace velm::storage::vspace {
const LayerKind kLayerTable[3] = {
    {VSPACE_LAYER_HA, "HA"}, {VSPACE_LAYER_SNAPSHOT_ORG, "SNAPSHOT_ORG"}, {VSPACE_LAYER_FCACHE, "FCACHE"}};
}

using velm::storage::vspace::kLayerTable;

extern "C" const char *VELMVirtualSpaceImplementNameGet(int type) {
    for (const auto &k : kLayerTable)
        if (k.type == type) return k.name;
    return nullptr;
}

extern "C" int VELMVirtualSpaceLayerDevGet(const VLIBCSzHash *pHash, int type, char *szBuf, int cbBuf) {
    const char *name = VELMVirtualSpaceImplementNameGet(type);
    if (pHash == nullptr || szBuf == nullptr || cbBuf <= 0 || name == nullptr) {
        VELM_LOG(LOG_ERR, "BAD PARAMETERS");
        return -1;
    }
    const char *value = VLIBCSzHashGetValue(pHash, name);
    // A layer absent from the line gives -1 with szBuf untouched, while an empty value is copied
    // and returns 0.
    if (value == nullptr) return -1;
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", value);
    return 0;
}

extern "C" int VELMVirtualSpaceTopDevGet(const VLIBCSzHash *pHash, char *szBuf, int cbBuf) {
    if (pHash == nullptr || szBuf == nullptr || cbBuf <= 0) {
        VELM_LOG(LOG_ERR, "BAD PARAMETERS");
        return -1;
    }
    const char *top = nullptr;
    // Later entries overwrite earlier ones, so the highest layer with a device wins: HA and FCACHE
    // both set give the FCACHE device.
    for (const auto &k : kLayerTable)
        if (const char *value = VLIBCSzHashGetValue(pHash, k.name); value != nullptr && value[0] != '\0') top = value;
    // With no layer the buffer keeps what it held and the call still succeeds, so a caller that
    // wants an empty result clears it first.
    if (top != nullptr) snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", top);
    return 0;
}

extern "C" int VELMVirtualSpaceLayerInfoFill(const VLIBCSzHash *pHash, SPACE_INFO *pSpace) {
    if (pHash == nullptr || pSpace == nullptr) {
        VELM_LOG(LOG_ERR, "BAD PARAMETERS");
        return -1;
    }
    if (VELMVirtualSpaceTopDevGet(pHash, pSpace->szTopDevice, sizeof pSpace->szTopDevice) < 0) return -1;
    const char *origin = VLIBCSzHashGetValue(pHash, "SNAPSHOT_ORG");
    snprintf(pSpace->szOriginDevice, sizeof pSpace->szOriginDevice, "%s", origin ? origin : "");
    return 0;
}
