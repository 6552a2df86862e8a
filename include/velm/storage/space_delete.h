/* Space deletion: layers, logical volume or volume group, arrays and space
 * blocks of a space are taken down, and the space map is rewritten. */
#ifndef VELM_STORAGE_SPACE_DELETE_H
#define VELM_STORAGE_SPACE_DELETE_H

#include "velm/storage/space.h"

#ifdef __cplusplus
extern "C" {
#endif

int VELMSpaceDelete(SPACE_INFO *pSpace);
/* Deletes the first space of that device; 0 also when there is none. */
int VELMSpaceDeleteByPath(const char *szDevice);

#ifdef __cplusplus
}
#endif

#endif
