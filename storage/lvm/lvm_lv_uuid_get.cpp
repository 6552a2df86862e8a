/*
 * Asks lvs for the uuid column of a single volume and copies the trimmed first output line into
 * the caller's buffer, cut to fit if the buffer is small.
 */
#include "common/diag.h"
#include "storage/lvm/internal.h"
#include "velm/core/str.h"

VELM_SOURCE_NAME("lvm_lv_uuid_get");

using namespace velm::storage;
using namespace velm::storage::lvm;

// The uuid of a logical volume; the buffer stays as it was when the tool
// prints nothing.
extern "C" int VELMLvmLvUuidGet(const char *szLvPath, char *szBuf, int cbBuf) {
    if (szLvPath == nullptr || szBuf == nullptr || cbBuf <= 0 || !is_lvm_arg(szLvPath)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const std::vector<std::string> argv = {"/sbin/lvs", "--noheading", "-o", "lv_uuid", szLvPath};
    std::vector<std::string> lines;
    if (!read_lines(argv, lines)) {
        VELM_LOG(LOG_ERR, "Failed to do '%s', errno=%m", velm::command_line(argv).c_str());
        return -1;
    }
    if (lines.empty()) return 0;
    std::string uuid = lines[0];
    // The trim works on the string's own buffer and cannot change its recorded length, so the copy
    // below goes by c_str() and ends at the terminator.
    VLIBCStrTrimSpace(uuid.data(), nullptr);
    copy_field(szBuf, static_cast<size_t>(cbBuf), uuid.c_str());
    return 0;
}
