/* The virtual-space layer file: for every space that carries layers (high
 * availability, snapshot origin, SSD cache), the device of each layer and
 * the device the stack stands on. The read side and the layer table's
 * constants. */
#ifndef VELM_STORAGE_SPACE_LAYER_H
#define VELM_STORAGE_SPACE_LAYER_H

#include <stdint.h>
#include <stdio.h>

#include "velm/core/strhash.h"
#include "velm/storage/space.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layer types, in stack order from the space upward; a set is their OR. */
#define VSPACE_LAYER_HA           4
#define VSPACE_LAYER_SNAPSHOT_ORG 2
#define VSPACE_LAYER_FCACHE       1
#define VSPACE_LAYER_ALL          7

#define VSPACE_LAYER_FILE    "/tmp/vspace_layer.status"
#define VSPACE_LAYER_LOCK    "/tmp/vspace_layer.lock"
#define VSPACE_LAYER_ARCHIVE "/etc/space/vspace_layer.conf"

/* Lock modes. */
#define VSPACE_LAYER_LOCK_SHARED    1
#define VSPACE_LAYER_LOCK_EXCLUSIVE 2

/* One entry of a layer line; type -1 for SPACE, REFERENCE and other names. */
typedef struct _VIRTUAL_SPACE_LAYER_ENTRY {
    int32_t type;
    char *szName;
    char *szValue;
    struct _VIRTUAL_SPACE_LAYER_ENTRY *pNext;
} VIRTUAL_SPACE_LAYER_ENTRY;

/* One of the two set: the space UUID (the line's key), or a space whose
 * device is matched against the SPACE entries. */
typedef struct {
    const char *szKey;
    const SPACE_INFO *pSpace;
} VIRTUAL_SPACE_LAYER_SEARCH;

/* The lock handle is the open lock file. */
int VELMVirtualSpaceLayerLock(int mode, FILE **ppHandle);
void VELMVirtualSpaceLayerUnlock(FILE **ppHandle);
FILE *VELMVirtualSpaceLayerOpen(FILE **ppHandle, const char *szMode);
void VELMVirtualSpaceLayerClose(FILE *pFile, FILE **ppHandle);
int VELMVirtualSpaceLayerArchive(void);
int VELMVirtualSpaceLayerGet(const char *szFile, const VIRTUAL_SPACE_LAYER_SEARCH *pSearch, VLIBCSzHash **ppHash,
                             VIRTUAL_SPACE_LAYER_ENTRY **ppList);
int VELMVirtualSpaceLayerEntryParse(const char *szEntry, VLIBCSzHash **ppHash, VIRTUAL_SPACE_LAYER_ENTRY **ppList);
char *VELMVirtualSpaceLayerEntryTostr(const VLIBCSzHash *pHash);
void VELMVirtualSpaceLayerEntryListFree(VIRTUAL_SPACE_LAYER_ENTRY **ppList);
int VELMVirtualSpaceLayerSpacepathGet(const char *szDevice, char *szBuf, int cbBuf);
int VELMVirtualSpaceLayerPathGet(int type, const VIRTUAL_SPACE_LAYER_SEARCH *pSearch, char *szBuf, int cbBuf);
int VELMVirtualSpaceLayerNumGet(const SPACE_INFO *pSpace, int *pTypes);
int VELMVirtualSpaceLayerInit(const SPACE_INFO *pSpace, VLIBCSzHash **ppHash);
int VELMVirtualSpaceCommonInputGet(const SPACE_INFO *pSpace, char **pszUuid, VLIBCSzHash **ppHash);
void VELMVirtualSpaceCommonInputFree(char *szUuid, VLIBCSzHash *pHash);
int VELMVirtualSpaceInfoCheck(SPACE_INFO *pSpace);

/* The layer table's names and the devices of a line. */
const char *VELMVirtualSpaceImplementNameGet(int type);
int VELMVirtualSpaceLayerDevGet(const VLIBCSzHash *pHash, int type, char *szBuf, int cbBuf);
int VELMVirtualSpaceTopDevGet(const VLIBCSzHash *pHash, char *szBuf, int cbBuf);
int VELMVirtualSpaceLayerInfoFill(const VLIBCSzHash *pHash, SPACE_INFO *pSpace);

#ifdef __cplusplus
}
#endif

#endif
