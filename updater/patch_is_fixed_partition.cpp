#include <strings.h>

#include <initializer_list>

#include "velm/updater/flash.h"

// The partitions whose place and size never change.
extern "C" int UPDTIsFixedPartition(const char *szName) {
    if (!szName) return 0;
    for (const char *fixed : {"vendor", "RedBoot Config", "FIS Directory"})
        if (::strcasecmp(szName, fixed) == 0) return 1;
    return 0;
}
