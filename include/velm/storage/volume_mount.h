/* Mounted volumes: one record per volume space with its file system, and
 * whether a volume serves as a brick of the GlusterFS service. */
#ifndef VELM_STORAGE_VOLUME_MOUNT_H
#define VELM_STORAGE_VOLUME_MOUNT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One volume. Device and mount path are cut to their fields (the cut is
 * logged): callers compiled against this record rely on its layout. */
typedef struct _VOLUME_MOUNT_VOL_INFO {
    int number;           /* the volume's number */
    int kind;             /* VOLUME_KIND_* (velm/storage/volume.h) */
    int containerType;    /* the space's SPACE_CONTAINER_*; 8 for USB and eSATA volumes */
    int fsType;           /* VELM_FS_TYPE, -1 when not mounted */
    char szDevice[32];    /* the space's top device when it has one, else its device */
    int mounted;          /* 1 when a file system is mounted at the mount path */
    char szMountPath[32]; /* the volume root */
    uint64_t available;   /* bytes available, 0 when not mounted */
    uint64_t total;       /* bytes in all, 0 when not mounted */
    int writable;         /* mounted read-write on a space that is not busy */
    struct _VOLUME_MOUNT_VOL_INFO *pNext;
} VOLUME_MOUNT_VOL_INFO;

/* Flag of VELMVolumeMountVolInfoEnum: keep the volumes that serve as
 * GlusterFS bricks. */
#define VOLUME_ENUM_WITH_GLUSTER_BRICKS 0x1

/* Every volume space, sorted by volume number; a non-null first argument
 * stops after the first volume. NULL on failure (nothing left allocated). */
VOLUME_MOUNT_VOL_INFO *VELMVolumeMountVolInfoEnum(const void *pStopAfterFirst, int flags);
/* The volume holding an absolute path, copied without its link: 0, or -1
 * (VELMERR_BAD_PARAMETERS, VELMERR_OUT_OF_MEMORY, VELMERR_NO_DEVICE). */
int VELMVolumeMountVolInfoGet(const char *szPath, VOLUME_MOUNT_VOL_INFO *pInfo);
void VELMVolumeMountVolInfoFree(VOLUME_MOUNT_VOL_INFO *pList);

/* The package configuration of the GlusterFS service. */
#define VELM_GLUSTER_CONF "/var/packages/Orvekpool/etc/velmgluster.conf"
/* Role bit of a storage node. */
#define VELM_GLUSTER_ROLE_STORAGE 0x1

/* 0 when the configuration file is absent; else the buffer is cleared and
 * filled as VLIBCFileGetKeyValue does (its result). -1 for a null key. */
int VELMGlusterConfGet(const char *szKey, char *szBuf, int cbBuf);
/* The node's role (1 to 15) when it takes part, 0 when it does not or the
 * role is out of range, a failure of reading the configuration (< 0). */
int VELMGlusterRoleGet(void);
/* The role's failure (< 1) passed on, else 1 when the role has a bit of
 * the mask, else 0. */
int VELMGlusterRoleCheck(int mask);
int VELMGlusterIsStorageNode(void);
/* 1 when this node is a storage node and the path's internal volume holds
 * "@brick"; 0 when not; the role's failure (< 0); 1 when the path cannot be
 * parsed (such a volume is kept away from other uses); -1 for a null path. */
int VELMVolumeIsUsedByGlusterfs(const char *szPath);

#ifdef __cplusplus
}
#endif

#endif
