/*
 * Turns the array path into its md number and writes "1" or "0" to that array's auto_remap
 * attribute in sysfs. A path without an md number, a failed open or a short write gives -1.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_bad_sector_remap");

// Switches the md driver's automatic remapping of bad sectors on or off.
extern "C" int VELMRaidBadSectorRemap(const char *szArray, int on) {
    int md = velm::storage::md_number_of(szArray);
    if (md < 0) {
        VELM_LOG(LOG_ERR, "invalide path %s, errno=%m", szArray ? szArray : "(null)");
        return -1;
    }
    std::string path = "/sys/block/md" + std::to_string(md) + "/md/auto_remap";
    // This text is used just for the failure log; no shell runs it.
    std::string command = std::string("echo ") + (on ? "1" : "0") + " > " + path;
    velm::UniqueFd fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || write(fd.get(), on ? "1\n" : "0\n", 2) != 2) {
        VELM_LOG(LOG_ERR, "failed to %s, errno=0x%X", command.c_str(), errno);
        return -1;
    }
    return 0;
}
