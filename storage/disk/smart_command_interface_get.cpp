/*
 * Picks the function that carries SMART commands to a disk; the first match wins, and a failed
 * container lookup counts as no container.
 */
#include "velm/storage/disk.h"

SMART_COMMAND_INTERFACE VELMSmartCommandInterfaceGet(const char *szDisk) {
    const int platform = VELMDiskPlatformTypeGet();
    int bits = 0;
    if (VELMDiskContainerGet(szDisk, &bits) != 0) bits = 0;
    if (bits == DISK_CONTAINER_USB || platform == 1) return SmartSatCommandInterface;
    if (platform == 2) return sas_command_interface;
    if (VELMDiskIsMvSocDriver(szDisk) == 1) return SmartMarvellCommandInterface;
    return SmartAtaCommandInterface;
}
