/*
 * Finds the expansion unit whose disk list holds the given disk and writes its display name. The
 * host list is freed on both paths after the enumeration, and the result is the disk's position in
 * that unit's list, or -1.
 */
#include <cstdio>
#include <cstring>

#include "velm/storage/disk.h"
#include "velm/storage/ebox.h"

int VELMEBoxNameGetByDisk(const char *szDiskPath, char *szName, int cbName) {
    if (!szDiskPath || !szName || cbName <= 0 || !VELMEBoxIsSupported()) return -1;
    EBOX_HOST_INFO *hosts = nullptr;
    if (VELMEBoxHostEnum(&hosts) < 0) {
        VELMEBoxHostListFree(hosts);
        return -1;
    }
    int found = -1;
    for (EBOX_HOST_INFO *h = hosts; h && found < 0; h = h->pNext) {
        const int pos = h->pDiskList ? VLIBCSzListFind(h->pDiskList, szDiskPath) : -1;
        if (pos < 0) continue;
        const char *model = h->handle.UniqueGet ? h->handle.UniqueGet(&h->handle) : "Unknown";
        char text[32];
        std::snprintf(text, sizeof text, "%s-%u", model, static_cast<unsigned>(h->unitOrder));
        // A text with this nine-character prefix is shown from its tenth character on.
        const char *shown = std::strncmp(text, "Korvalen-", 9) == 0 ? text + 9 : text;
        std::snprintf(szName, cbName, "%s", shown);
        found = pos;
    }
    VELMEBoxHostListFree(hosts);
    return found;
}
