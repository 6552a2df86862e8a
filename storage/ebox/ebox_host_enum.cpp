/*
 * Builds the list of expansion units from the SCSI host directories. Each host* entry whose
 * information can be read becomes an interim record, and VELMEBoxHostInfoMerge then builds unit
 * records from these. Once units exist, they take the place of the interim records, behind
 * whatever the caller's list already held.
 */
#include <dirent.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_host_enum");

using namespace velm::storage::ebox;

namespace {

EBOX_HOST_INFO *host_record(const char *name) {
    auto *rec = static_cast<EBOX_HOST_INFO *>(std::calloc(1, sizeof(EBOX_HOST_INFO)));
    if (!rec) return nullptr;
    // Skips the four letters of "host", so "host12" gives 12.
    rec->hostNum = static_cast<uint32_t>(std::strtoul(name + 4, nullptr, 10));
    rec->unitOrder = 1;
    std::snprintf(rec->szSysDir, sizeof rec->szSysDir, "%s%s/", kScsiHostDir, name);
    EBOX_HANDLE *h = &rec->handle;
    char list[512] = {};
    // The order matters: the slots exist only after VELMEBoxHandleGet, and they are tested before
    // the calls, so a host whose slots were left empty is dropped.
    bool ok = VELMEBoxHandleGet(rec->szSysDir, h, rec->hostNum) && h->VendorIdGet && h->DeviceIdGet &&
              h->DiskListGet && h->VendorIdGet(h, rec->szVendorId, sizeof rec->szVendorId) &&
              h->DeviceIdGet(h, rec->szDeviceId, sizeof rec->szDeviceId) && h->DiskListGet(h, list, sizeof list);
    if (ok) {
        rec->pDiskList = VLIBCSzListAlloc(512);
        ok = rec->pDiskList && push_disks(&rec->pDiskList, list);
        rec->deepSleep = info_key(h, "deepsleep_support") == "yes" ? 1 : 0;
    }
    if (!ok) {
        VELMEBoxHostListFree(rec);
        return nullptr;
    }
    return rec;
}

}  // namespace

int VELMEBoxHostEnum(EBOX_HOST_INFO **ppList) {
    if (!ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    dirent **entries = nullptr;
    const int count = scandir(kScsiHostDir, &entries, nullptr, alphasort);
    if (count < 0) return VLIBC_FAIL(VELMERR_OPEN);
    // *ppList must be null or a valid list, since the walk to its end starts there.
    EBOX_HOST_INFO **tail = ppList;
    while (*tail) tail = &(*tail)->pNext;
    EBOX_HOST_INFO **first = tail;
    for (int i = 0; i < count; ++i) {
        if (fnmatch("host*", entries[i]->d_name, 0) == 0) {
            if (EBOX_HOST_INFO *rec = host_record(entries[i]->d_name)) {
                *tail = rec;
                tail = &rec->pNext;
            }
        }
        std::free(entries[i]);
    }
    std::free(entries);

    EBOX_HOST_INFO *hosts = *first;
    EBOX_HOST_INFO *units = hosts;
    // The merge gets a copy of the head pointer, so `hosts` still names the interim list, which
    // can be freed because the units hold copies of its handles.
    const int unit_count = VELMEBoxHostInfoMerge(&units);
    if (unit_count <= 0) return 0;
    VELMEBoxHostListFree(hosts);
    *first = units;
    return unit_count;
}
