/*
 * Frees one record that FSInfoGet or FSInfoGetAll allocated.
 */
#include <cstdlib>

#include "velm/storage/fs.h"

void FSInfoFree(FS_INFO *pInfo) { std::free(pInfo); }
