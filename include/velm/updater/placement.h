/* What an update places on the data volume and the system partition. */
#ifndef VELM_UPDATER_PLACEMENT_H
#define VELM_UPDATER_PLACEMENT_H

#include "velm/updater/version.h"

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

/* Places the package's payloads (gszUpdaterDir) on the data volume
 * (gszVolumePath): "hda1.tgz" extracted to "VelmUpgrade.tar" (always with a
 * non-zero alwaysExtract, else when the volume has room for the package's
 * extract sizes) or moved to "VelmUpgrade.tar.gz", then the other payloads.
 * Returns 0, or -1 when the archive could not be placed; whatever was placed
 * has then been removed again. A null record counts as sizes of 0. */
int UPDTPlacePayloads(const UPDT_PATCH_VERSION *pPatch, int alwaysExtract);

/* Copies the new kernel, ramdisk, updater and version file of the package to
 * "/.velm/patch" on the system partition, mounted on "/tmpRoot" for the
 * copy. Failures are only logged. */
void UPDTCopySystemImages(void);

/* The names of the system image files, each in a 64-byte slot of the buffer
 * (256 bytes for all four; a smaller buffer receives the slots that fit,
 * and the count says how many whole names it holds). 0, or -1 for a null
 * buffer, a null count or a size of 0. */
#define UPDT_PATCH_FILE_NAME_SIZE 64
int VELMSystemPatchFileGet(char *pBuf, unsigned cbBuf, int *pCount);

#ifdef __cplusplus
}
#endif

#endif
