/*
 * Initialises a device as an LVM physical volume by running pvcreate. The -ff and -y options force
 * this without questions, even on a device that already belongs to a group, so the caller must
 * have chosen the right device.
 */
#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_pv_create");

using namespace velm::storage;
using namespace velm::storage::lvm;

namespace {
constexpr int kMetadataKiB = 512;
}

extern "C" int VELMLvmPvCreate(const char *szDevice) {
    if (szDevice == nullptr || !is_lvm_arg(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const std::vector<std::string> argv = {"/sbin/pvcreate", "-ff", "-y", "--metadatasize",
                                           std::to_string(kMetadataKiB) + "K", szDevice};
    if (!run_quiet(argv)) {
        VELM_LOG(LOG_ERR, "Failed to '%s'", velm::command_line(argv).c_str());
        return -1;
    }
    return 0;
}
