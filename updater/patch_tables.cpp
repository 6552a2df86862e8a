/*
 * Holds the default partition and device tables and the shared state of a flash patch. A run
 * copies the constant defaults into the writable tables, which planning then changes.
 */
#include "velm/updater/flash.h"

// The six RedBoot images of the flash, in flash order.
extern "C" const UPDT_PATCH_ENTRY gDefaultPatchTable[UPDT_DEFAULT_PATCH_COUNT] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
};

extern "C" const UPDT_PARTITION_DEVICE gDefaultPartitionDeviceTable[UPDT_DEFAULT_PATCH_COUNT + 1] = {
    {"RedBoot", "/dev/mtd0"},
    {"zImage", "/dev/mtd1"},
    {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},
    {"RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "/dev/mtd5"},
    {nullptr, nullptr},
};

extern "C" {
UPDT_PATCH_ENTRY gPatchTable[UPDT_PATCH_MAX];
int gPatchCount;
// The extra slot holds the null name that ends the lookup in SzUPDTGetDeviceByName.
UPDT_PARTITION_DEVICE gPartitionDeviceTable[UPDT_PATCH_MAX + 1];
// Zero until UPDTInitPatchInfo reads it from the device.
uint32_t gEraseBlockSize;
int64_t gTotalPatchBytes;
int64_t gDonePatchBytes;
}
