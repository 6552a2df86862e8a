#include "velm/storage/disk.h"

// Every supported model reaches its disks through the ATA interfaces.
int VELMDiskPlatformTypeGet(void) { return 0; }
