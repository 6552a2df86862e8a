// The port-range set: sorted ranges that never overlap nor touch.
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "internal.h"

// Keeps port ranges as linked lists and computes their union and intersection. Adding, importing,
// joining and overlapping all insert through add_range, which merges as it goes, so no later
// sorting is needed. Numbers are taken as given, without a check that they are ports.
VELM_SOURCE_NAME("port_range");

namespace {

VELM_SERVICE_CONF_PORT *new_node(int from, int to) {
    auto *node = static_cast<VELM_SERVICE_CONF_PORT *>(std::calloc(1, sizeof(VELM_SERVICE_CONF_PORT)));
    if (!node) return nullptr;
    node->from = from;
    node->to = to;
    node->kind = from != to ? VELM_SERVICE_PORT_RANGE : VELM_SERVICE_PORT_SINGLE;
    return node;
}

// Skips the ranges that end before from with a gap, puts the new node in front of the rest and
// swallows what it overlaps or touches. Adding 21-29 to {10-20, 30-40} makes a node 10-29, absorbs
// 10-20, then 30-40 because 30 <= 29 + 1, and leaves 10-40 with count 1. Expects from <= to.
int add_range(VLIB_PORT_RANGE *set, int from, int to) {
    VELM_SERVICE_CONF_PORT **at = &set->pList;
    while (*at && (*at)->to + 1 < from) at = &(*at)->pNext;
    // Allocated before any link changes, so running out of memory leaves the set as it was.
    VELM_SERVICE_CONF_PORT *node = new_node(*at && (*at)->from < from ? (*at)->from : from, to);
    if (!node) {
        VELM_LOG(LOG_ERR, "Out of memory");
        return -1;
    }
    node->pNext = *at;
    *at = node;
    ++set->count;
    while (node->pNext && node->pNext->from <= node->to + 1) {
        VELM_SERVICE_CONF_PORT *next = node->pNext;
        if (next->to > node->to) node->to = next->to;
        node->pNext = next->pNext;
        std::free(next);
        --set->count;
    }
    node->kind = node->from != node->to ? VELM_SERVICE_PORT_RANGE : VELM_SERVICE_PORT_SINGLE;
    return 0;
}

}  // namespace

extern "C" VLIB_PORT_RANGE *VLIBPortRangeCreate(void) {
    return static_cast<VLIB_PORT_RANGE *>(std::calloc(1, sizeof(VLIB_PORT_RANGE)));
}

extern "C" void VLIBPortRangeFree(VLIB_PORT_RANGE *pSet) {
    if (!pSet) return;
    VELMServiceConfPortFree(pSet->pList);
    std::free(pSet);
}

// The to field of a single is ignored, so it need not be set.
extern "C" int VLIBPortRangeAdd(VLIB_PORT_RANGE *pSet, const VELM_SERVICE_CONF_PORT *pPort) {
    if (!pSet || !pPort) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    return add_range(pSet, pPort->from, pPort->kind == VELM_SERVICE_PORT_SINGLE ? pPort->from : pPort->to);
}

extern "C" int VLIBPortRangeImport(VLIB_PORT_RANGE *pSet, const char *szText) {
    if (!pSet || !szText) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    for (const std::string &item : velm::service::split(szText, ",")) {
        size_t colon = item.find(':');
        VELM_SERVICE_CONF_PORT port{};
        port.from = std::atoi(item.substr(0, colon).c_str());
        port.to = colon == std::string::npos ? port.from : std::atoi(item.substr(colon + 1).c_str());
        port.kind = colon == std::string::npos ? VELM_SERVICE_PORT_SINGLE : VELM_SERVICE_PORT_RANGE;
        if (VLIBPortRangeAdd(pSet, &port) != 0) {
            VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeAdd().");
            return -1;
        }
    }
    return 0;
}

// Reads only the list of pOther, which may be unsorted and whose count is not used. The two must
// be different sets, because add_range frees nodes of pSet while p walks pOther.
extern "C" int VLIBPortRangeJoin(VLIB_PORT_RANGE *pSet, const VLIB_PORT_RANGE *pOther) {
    if (!pSet || !pOther) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    for (const VELM_SERVICE_CONF_PORT *p = pOther->pList; p; p = p->pNext) {
        if (add_range(pSet, p->from, p->to) != 0) return -1;
    }
    return 0;
}

// Walks both sorted lists side by side and adds each shared part to pOut, which is not cleared
// first. {10-20, 30-40} against {15-35} gives 15-20 and 30-35.
extern "C" int VLIBPortRangeOverlap(const VLIB_PORT_RANGE *pA, const VLIB_PORT_RANGE *pB, VLIB_PORT_RANGE *pOut) {
    if (!pA || !pB || !pOut) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    const VELM_SERVICE_CONF_PORT *a = pA->pList, *b = pB->pList;
    while (a && b) {
        int from = a->from > b->from ? a->from : b->from;
        int to = a->to < b->to ? a->to : b->to;
        if (from <= to && add_range(pOut, from, to) != 0) {
            VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeAdd().");
            return -1;
        }
        // The range that ends first cannot meet anything further along the other list, so that one
        // is stepped.
        if (a->to < b->to) {
            a = a->pNext;
        } else {
            b = b->pNext;
        }
    }
    return 0;
}

extern "C" const char *VELMPortForwardRuleConfPathGet(void) { return velm::service::kRouterRuleFile; }
