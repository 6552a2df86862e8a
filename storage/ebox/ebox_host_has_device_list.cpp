// Whether a SCSI host lists disks behind an expansion-unit chip.
#include <cstdio>
#include <string>

#include "velm/storage/ebox.h"

int VELMEBoxHostHasDeviceList(const char *szSysDir) {
    if (!szSysDir || !VELMEBoxIsSupported()) return 0;
    const std::string info = std::string(szSysDir) + "velm_pm_info";
    char list[256] = {};
    // A key that is present but empty counts as no list. With szSysDir
    // "/sys/class/scsi_host/host3/" the file read is "/sys/class/scsi_host/host3/velm_pm_info".
    return VELMEBoxPmInfoKeyGet("velm_device_list", info.c_str(), list, sizeof list) == 1 && list[0] ? 1 : 0;
}

int VELMEBoxHostNumHasDeviceList(unsigned int hostNum) {
    // The longest path, with a ten-digit host number, takes 36 characters and the terminator.
    char dir[64];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/", hostNum);
    return VELMEBoxHostHasDeviceList(dir);
}
