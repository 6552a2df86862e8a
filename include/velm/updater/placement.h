/* What an update places on the data volume and the system partition. */
#ifndef VELM_UPDATER_PLACEMENT_H
#define VELM_UPDATER_PLACEMENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes what an update placed on the data volume (gszVolumePath). */
void UPDTRemoveUpgradeFiles(void);
/* Mounts the device on the mount point (made when missing): 0 when mounted
 * (also when it already was), else the failing tool's exit status. */
int UPDTMountRoot(const char *szDevice, const char *szMountPoint);
/* Forced unmount: the tool's exit status. */
int UPDTUmount(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
