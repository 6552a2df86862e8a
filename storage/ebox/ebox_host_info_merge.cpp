/*
 * Groups host records into units in two passes. Hosts with EMID "0" each start a unit, whose
 * handle chain begins with a copy of that host's handle; the other hosts are then sorted by EMID
 * and appended to the unit that owns them, along with their disks. The second pass needs the
 * finished units, so the order cannot be swapped. Input records are only read and stay with the
 * caller, who gets the new list through ppList when at least one unit was made.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/root_files.h"
#include "storage/ebox/internal.h"
#include "velm/core/file.h"
#include "velm/core/str.h"

VELM_SOURCE_NAME("ebox_host_info_merge");

using namespace velm::storage::ebox;

namespace {

// The entries of "/tmp/eunitseq"; false when it names none or fails.
bool unit_sequence(std::vector<std::string> &order) {
    // The order numbers the units and so the disks in them: a file another
    // user put in /tmp first counts as none. Root's own file there keeps its
    // name (sticky folder), so it is read by name once checked.
    if (!velm::root_file_exists("/tmp/eunitseq")) return false;
    char value[128] = {};
    // A missing key and an empty value both mean that there is no sequence.
    if (VLIBCFileGetKeyValue("/tmp/eunitseq", "eunitseq", value, sizeof value, 0) <= 0 || !value[0]) return false;
    VLIBCSzList *items = VLIBCSzListAlloc(512);
    if (!items) {
        VELM_LOG(LOG_ERR, "no mem space available.");
        return false;
    }
    const bool ok = VLIBCStrSep(value, ",", &items) >= 0;
    if (ok)
        for (int i = 0; i < items->nItem; ++i) order.emplace_back(VLIBCSzListGet(items, i));
    else
        VELM_LOG(LOG_ERR, "failed to parse host sequence.");
    VLIBCSzListFree(items);
    return ok;
}

// Position (from 1) of the first sequence entry that begins the unit's first
// disk name (after "/dev/"); 0 when none does.
int unit_order(const std::vector<std::string> &order, const VLIBCSzList *disks) {
    const char *first = disks && disks->nItem > 0 ? VLIBCSzListGet(disks, 0) : "";
    // Cuts the five characters of "/dev/". With the sequence "sdb,sdg" the disk "/dev/sdga"
    // becomes "sdga", which begins with "sdg", so the unit gets position 2. A shorter name becomes
    // empty and matches nothing.
    const char *name = std::strlen(first) > 5 ? first + 5 : "";
    for (size_t i = 0; i < order.size(); ++i)
        if (!order[i].empty() && std::strncmp(name, order[i].c_str(), order[i].size()) == 0)
            return static_cast<int>(i + 1);
    return 0;
}

EBOX_HOST_INFO *unit_record(EBOX_HOST_INFO *host) {
    auto *unit = static_cast<EBOX_HOST_INFO *>(std::calloc(1, sizeof(EBOX_HOST_INFO)));
    if (!unit) return nullptr;
    std::memcpy(unit->szVendorId, host->szVendorId, sizeof unit->szVendorId);
    std::memcpy(unit->szDeviceId, host->szDeviceId, sizeof unit->szDeviceId);
    std::memcpy(unit->szSysDir, host->szSysDir, sizeof unit->szSysDir);
    unit->hostNum = host->hostNum;
    unit->deepSleep = host->deepSleep;
    unit->pDiskList = VLIBCSzListAlloc(512);
    // VELMEBoxUnitHandleGet also allocates the zeroed first member that is filled below. The size
    // of 256 replaces the default of 32 because four names like "/dev/sda" with commas already
    // take 35 characters.
    if (!unit->pDiskList || !VELMEBoxUnitHandleGet(host->szSysDir, &unit->handle, host->hostNum) ||
        !push_disks(&unit->pDiskList, info_key(&host->handle, "velm_device_list", 256))) {
        VELMEBoxHostListFree(unit);
        return nullptr;
    }
    *unit->handle.pNext = host->handle;
    // The copied link is cut so that the new chain ends at this member and shares no nodes with
    // the host's.
    unit->handle.pNext->pNext = nullptr;
    return unit;
}

// The unit a secondary host belongs to: same SATA host, else same port.
EBOX_HOST_INFO *owner_of(EBOX_HOST_INFO *units, const EBOX_HANDLE *member) {
    for (const char *key : {"sata_host", "port_no"}) {
        const std::string mine = info_key(member, key);
        // Without this skip, a host lacking the key would match a unit that lacks it too.
        if (mine.empty()) continue;
        // Each key is tried on all units before the next key, so a sata_host match in a later unit
        // beats a port_no match in an earlier one. handle.pNext is the unit's primary host.
        for (EBOX_HOST_INFO *u = units; u; u = u->pNext)
            if (info_key(u->handle.pNext, key) == mine) return u;
    }
    return nullptr;
}

}  // namespace

int VELMEBoxHostInfoMerge(EBOX_HOST_INFO **ppList) {
    if (!ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::vector<std::string> order;
    const bool have_order = unit_sequence(order);

    EBOX_HOST_INFO *units = nullptr, **tail = &units;
    int count = 0;
    std::vector<std::pair<long, EBOX_HOST_INFO *>> secondaries;
    for (EBOX_HOST_INFO *host = *ppList; host; host = host->pNext) {
        const std::string emid = info_key(&host->handle, "EMID");
        if (emid.empty()) {
            VELM_LOG(LOG_ERR, "Failed to get EMID of %s", host->szSysDir);
            VELM_LOG(LOG_ERR, "failed to merge host %u", host->hostNum);
            continue;
        }
        if (emid != "0") {
            secondaries.emplace_back(std::strtol(emid.c_str(), nullptr, 10), host);
            continue;
        }
        EBOX_HOST_INFO *unit = unit_record(host);
        if (!unit) {
            VELM_LOG(LOG_ERR, "failed to merge host %u", host->hostNum);
            continue;
        }
        // Without a usable sequence each unit gets 1; with one, a unit that no entry matches gets
        // 0.
        unit->unitOrder = have_order ? unit_order(order, unit->pDiskList) : 1;
        *tail = unit;
        tail = &unit->pNext;
        ++count;
    }
    // The numeric sort fixes the order of members and disks: EMID 2 comes before 10, and equal
    // EMIDs keep their order in the host list.
    std::stable_sort(secondaries.begin(), secondaries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[emid, host] : secondaries) {
        if (!units) break;
        EBOX_HOST_INFO *unit = owner_of(units, &host->handle);
        if (!unit) continue;
        auto *member = static_cast<EBOX_HANDLE *>(std::malloc(sizeof(EBOX_HANDLE)));
        if (!member) {
            VELM_LOG(LOG_ERR, "failed to merge host %u", host->hostNum);
            continue;
        }
        *member = host->handle;
        member->pNext = nullptr;
        push_disks(&unit->pDiskList, info_key(member, "velm_device_list", 256));
        // unit_record guarantees a first member, so the walk needs no null check.
        EBOX_HANDLE *last = unit->handle.pNext;
        while (last->pNext) last = last->pNext;
        last->pNext = member;
    }
    if (count > 0) *ppList = units;
    return count;
}
