/* Snapshot-origin targets: a device-mapper "snapshot-origin" target stacked
 * on a volume, named after the volume's number, so that snapshots can be
 * attached to it; and the switch that puts it on or takes it off every
 * volume. */
#ifndef VELM_STORAGE_SNAPSHOT_ORIGIN_H
#define VELM_STORAGE_SNAPSHOT_ORIGIN_H

#include <stdint.h>

#include "velm/storage/space.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SNAPSHOT_ORIGIN_DMSETUP "/sbin/dmsetup"
#define SNAPSHOT_ORIGIN_MARKER "/tmp/snap-origin-module-init"
#define SNAPSHOT_ORIGIN_MAPPER_DIR "/dev/mapper"

/* "vol<N>-origin" for "/volume<N>" (N >= 1), or NULL; free with
 * VELMSnapshotOriginStrFree. */
char *VELMSnapshotOriginNameGet(const char *szVolumePath);
/* "/dev/mapper/vol<N>-origin", or NULL. */
char *VELMSnapshotOriginMapperPathGet(const char *szVolumePath);
void VELMSnapshotOriginStrFree(char *szText);

/* Creates the target over the device; its path into szBuf. A device whose
 * size cannot be read is refused before dmsetup runs. */
int VELMSnapshotOriginTargetCreate(const char *szDevice, const char *szVolumePath, char *szBuf, int cbBuf);
/* Removes the target; szOrigin must be the volume's own target device. */
int VELMSnapshotOriginTargetRemove(const char *szVolumePath, const char *szOrigin);
int VELMSnapshotOriginLoad(SPACE_INFO *pSpace, const char *szDevice);
int VELMSnapshotOriginUnload(SPACE_INFO *pSpace);
/* Reload with the current size, suspend, resume (a failed resume is tried
 * once more, so the volume is not left suspended). */
int VELMSnapshotOriginResize(SPACE_INFO *pSpace, const char *szDevice);
int VELMSnapshotOriginFill(SPACE_INFO *pList);
/* Once per boot: removes stale "vol*-origin" nodes. Always 0. */
int VELMSnapshotOriginModuleInit(void);
int VELMSnapshotOriginCreate(SPACE_INFO *pSpace);
int VELMSnapshotOriginDelete(SPACE_INFO *pSpace);
int VELMSnapshotOriginEnableAll(void);
int VELMSnapshotOriginDeleteAll(void);
/* Size in 512-byte sectors, 0 when it cannot be read. */
uint64_t SpaceDeviceSectorsGet(const char *szDevice);

#ifdef __cplusplus
}
#endif

#endif
