#include <algorithm>
#include <cstring>

#include "common/diag.h"
#include "velm/updater/placement.h"

VELM_SOURCE_NAME("lib/system_patch_file_get");

namespace {

constexpr int kPatchFileCount = 4;
// Fixed 64-byte slots, as the callers index them.
constexpr char kPatchFiles[kPatchFileCount][UPDT_PATCH_FILE_NAME_SIZE] = {"zImage", "rd.bin", "updater",
                                                                          "VERSION"};
static_assert(sizeof(kPatchFiles) == 256);

}  // namespace

extern "C" int VELMSystemPatchFileGet(char *pBuf, unsigned cbBuf, int *pCount) {
    if (!pBuf || !pCount || cbBuf == 0) {
        VELM_LOG(LOG_ERR, "parameter cannot be NULL");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const size_t copied = std::min<size_t>(cbBuf, sizeof(kPatchFiles));
    memcpy(pBuf, kPatchFiles, copied);
    // Only whole slots count: a caller never reads past what it received.
    *pCount = static_cast<int>(copied / UPDT_PATCH_FILE_NAME_SIZE);
    return 0;
}
