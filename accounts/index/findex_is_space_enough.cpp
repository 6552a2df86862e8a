/*
 * Tells whether the volume that holds a share's index database still has room: 1 for yes, 0 for
 * no, -1 when a step fails. The share path gives the database path, that gives the volume root,
 * and statfs on the root gives the block counts.
 */
#include <sys/statfs.h>

#include <cstdint>

#include "common/diag.h"
#include "velm/accounts/ea.h"
#include "velm/accounts/index.h"
#include "velm/accounts/share.h"

VELM_SOURCE_NAME("findex_is_space_enough");

namespace {
constexpr uint64_t kLeastRoom = 0x9FFFFF;  // more than this: at least 10 MiB
}

extern "C" int VELMIndexFindexIsSpaceEnough(const char *szSharePath) {
    if (!szSharePath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    char db[4096];
    if (VELMEAPath(nullptr, szSharePath, VELM_SHARE_FINDEX_DB, db, sizeof db, VELM_EA_MODE_ATTRDIR) != 0) return -1;
    char volume[128];
    if (VELMShareVolPathGet(db, volume, sizeof volume) != 0) return VLIBC_FAIL(VELMERR_VOLUME_UNUSABLE);
    struct statfs fs {};
    if (statfs(volume, &fs) != 0) {
        VELM_LOG(LOG_ERR, "statfs(%s) fail %m", volume);
        return VLIBC_FAIL(VELMERR_STAT);
    }
    // In 64 bits: a 32-bit product overflows on volumes of 4 GiB and more.
    const uint64_t room = static_cast<uint64_t>(fs.f_bsize) * static_cast<uint64_t>(fs.f_bavail);
    // f_bavail leaves out the blocks kept back for root. With 4096-byte blocks, 2560 of them make
    // 10485760 and give 1, while 2559 give 0.
    return room > kLeastRoom ? 1 : 0;
}
