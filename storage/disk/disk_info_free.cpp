/*
 * Releases what VELMDiskInfoGet allocated with calloc; null is allowed.
 */
#include <cstdlib>

#include "velm/storage/disk.h"

void VELMDiskInfoFree(DISK_INFO *pInfo) { std::free(pInfo); }
