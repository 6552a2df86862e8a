// The chip family of a device id.
#include <cstring>

#include "velm/storage/ebox.h"

int VELMEBoxIs3xxxChip(const char *szDeviceId) {
    return szDeviceId && (std::strstr(szDeviceId, "3726") || std::strstr(szDeviceId, "3826")) ? 1 : 0;
}

int VELMEBoxIs9705Chip(const char *szDeviceId) { return szDeviceId && std::strstr(szDeviceId, "9705") ? 1 : 0; }
