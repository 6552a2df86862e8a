/*
 * Maps a port type, as VELMExternalDiskPortCheck returns it, to its container bit; the types not
 * listed, and a null pBits, give -1 with nothing written.
 */
#include "velm/storage/disk.h"

int VELMDiskPortTypeToBit(int type, int *pBits) {
    int bit;
    switch (type) {
        case DISK_PORT_INTERNAL: bit = DISK_CONTAINER_INTERNAL; break;
        case DISK_PORT_EUNIT: bit = DISK_CONTAINER_EUNIT; break;
        case DISK_PORT_USB: bit = DISK_CONTAINER_USB; break;
        case DISK_PORT_ESATA: bit = DISK_CONTAINER_ESATA; break;
        case DISK_PORT_CACHE: bit = DISK_CONTAINER_CACHE; break;
        default: return -1;
    }
    if (!pBits) return -1;
    *pBits = bit;
    return 0;
}
