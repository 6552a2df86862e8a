/*
 * Deletes the placed upgrade files and the packages folder from the volume, for instance when
 * placing the root archive fails. A failed removal is logged and the others are still tried.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/diag.h"
#include "updater/internal.h"
#include "velm/core/proc.h"
#include "velm/updater/placement.h"

VELM_SOURCE_NAME("updater");

namespace {

constexpr const char *kPlacedFiles[] = {"VelmUpgrade.tar", "VelmUpgrade.tar.gz", "VelmUpgradeIndexdb.tgz",
                                        "VelmUpgradeVelmtromekImg.tgz"};
constexpr char kPlacedPackages[] = "VelmUpgradePackages";

bool present(const char *path) {
    struct stat st;
    // A dangling link counts as present, where stat would miss it and leave it behind.
    return lstat(path, &st) == 0;
}

}  // namespace

extern "C" void UPDTRemoveUpgradeFiles(void) {
    char path[sizeof(gszVolumePath) + 64];
    for (const char *name : kPlacedFiles) {
        snprintf(path, sizeof(path), "%s/%s", gszVolumePath, name);
        if (present(path) && unlink(path) != 0) VELM_LOG(LOG_ERR, "unlink %s fail [%m]", path);
    }
    snprintf(path, sizeof(path), "%s/%s", gszVolumePath, kPlacedPackages);
    // The packages payload can be a folder, which unlink cannot remove.
    if (present(path) && VLIBCExecWait("/bin/rm", "-rf", path, static_cast<char *>(nullptr)) != 0)
        VELM_LOG(LOG_ERR, "remove %s fail [%m]", path);
}
