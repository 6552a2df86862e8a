/* The checks that decide whether an update package fits this appliance:
 * its version record, the system partition, the model and a data volume. */
#ifndef VELM_UPDATER_CHECKS_H
#define VELM_UPDATER_CHECKS_H

#include <stdint.h>

#include "velm/updater/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *pPatch (cleared first) from the package in gszUpdaterDir and runs
 * every check: 0 when all passed, else the updater's result code (16 for too
 * little space, with a sentence for the user in the message file). */
int CheckPackageSize(int isNetworkInstall, UPDT_PATCH_VERSION *pPatch);

/* 1 when the system partition holds requiredKB with 10240 KB to spare,
 * else 0. */
int UPDTCheckSysPartitionSize(int64_t requiredKB);

/* 1 when the system disk has one of the early layouts whose system
 * partition (partition1Sectors long) the appliance can enlarge, else 0. */
int UPDTIsSysPartitionResizable(uint64_t partition1Sectors);

#ifdef __cplusplus
}
#endif

#endif
