#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "scheduler/power_internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("lan_port_count_get");

namespace {

// The kernel's count of internal ports, or 0 when it has none to tell.
int kernel_port_count() {
    FILE *fp = fopen("/proc/sys/kernel/velm_internal_netif_num", "re");
    if (!fp) return 0;
    int count = 0;
    if (fscanf(fp, "%d", &count) != 1) count = 0;
    fclose(fp);
    return count;
}

}  // namespace

int VELMLanPortCountGet(void) {
    if (const int count = kernel_port_count(); count > 0) return count;
    char value[16];
    if (VLIBCFileGetKeyValue(velm::scheduler::power::kDefaultsFile, "maxlanport", value, sizeof value, 0) <= 0) return 1;
    return atoi(value);
}
