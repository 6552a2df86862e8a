/* The firmware updater: its entry and the operations of its driver. */
#ifndef VELM_UPDATER_H
#define VELM_UPDATER_H

#include "velm/updater/checks.h"
#include "velm/updater/flash.h"
#include "velm/updater/mtd.h"
#include "velm/updater/placement.h"
#include "velm/updater/result.h"
#include "velm/updater/status.h"
#include "velm/updater/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The program's entry: parses the command line, runs one of the three modes
 * and returns the result code that becomes the exit status. */
int UpdaterMain(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
