/*
 * Reads one sector and classifies the disk by the signature in its last two bytes and the type
 * bytes of its four partition entries; *pKind is written only when the read worked.
 */
#include "common/diag.h"
#include "storage/partition/internal.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("partition_table_type_get");

// The kind of partition table in sector 0: none, MS-DOS, or GUID (a
// protective MBR entry of type 0xEE).
extern "C" int VELMPartitionTableTypeGet(const char *szDevPath, int *pKind) {
    if (szDevPath == nullptr || pKind == nullptr) {
        VELM_LOG(LOG_ERR, "VELMReadOneSectorF");
        return -1;
    }
    unsigned char sector[512];
    if (VELMReadOneSectorFromDev(szDevPath, 0, sector) < 0) {
        VELM_LOG(LOG_ERR, "VELMReadOneSectorFromDev failed. szDevPath=[%s], errno=[0x%04X]", szDevPath, VLIBCErrGet());
        return -1;
    }
    int kind = PARTITION_TABLE_NONE;
    if (sector[510] == 0x55 && sector[511] == 0xAA) {
        kind = PARTITION_TABLE_MSDOS;
        // The entries start at byte 446, are 16 bytes long and hold their type at offset 4, hence
        // 450, 466, 482 and 498. One 0xEE in any of them is enough.
        for (int entry : {450, 466, 482, 498}) {
            if (sector[entry] == 0xEE) kind = PARTITION_TABLE_GPT;
        }
    }
    VELM_LOG(LOG_ERR, "pTable %d", kind);
    *pKind = kind;
    return 0;
}
