// Adds or removes one source on one database line of the name-service switch.
#include <string>

#include "common/diag.h"
#include "velm/accounts/nss.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"
#include "velm/core/str.h"

VELM_SOURCE_NAME("ldap_nss_set");

namespace {

constexpr int kLineMax = 1024;

// Restores the file from the factory copy when it is missing.
bool ensure_conf() {
    // Checked before each edit, since the edit below changes a line that must already be there.
    if (VLIBCFileIsRegular(VELM_NSSWITCH_CONF)) return true;
    VELM_LOG(LOG_ERR, "File %s is not found, trying to copy from %s", VELM_NSSWITCH_CONF,
             VELM_NSSWITCH_CONF_DEFAULT);
    // The file is looked at again after the copy: cp's success alone is not taken as proof that a
    // regular file is in place.
    if (VLIBCExecWait("/bin/cp", VELM_NSSWITCH_CONF_DEFAULT, VELM_NSSWITCH_CONF, nullptr) != 0 ||
        !VLIBCFileIsRegular(VELM_NSSWITCH_CONF)) {
        VELM_LOG(LOG_ERR, "File %s is not found", VELM_NSSWITCH_CONF_DEFAULT);
        VLIBC_ERR_SET(VELMERR_NOT_EXIST);
        return false;
    }
    return true;
}

}  // namespace

// Flag 1 adds the source, 0 removes it, and other values change nothing and return 0. Asking for
// the state the line already has also returns 0, without writing the file.
extern "C" int VELMLdapNssSet(const char *szDatabase, const char *szService, int flag) {
    VLIBC_ARG_NONNULL(szDatabase, -1);
    VLIBC_ARG_CHECK_TEXT(szService != nullptr, "NULL != szService", -1);
    if (!ensure_conf()) return -1;

    // The colon belongs to the prefix, so that a longer database name with the same beginning does
    // not match.
    const std::string match = std::string(szDatabase) + ":";
    char line[kLineMax];
    int found = VLIBCFileGetLine(VELM_NSSWITCH_CONF, match.c_str(), line, sizeof line, VLIBC_LINE_PREFIX);
    // Negative is a failed read, passed on as it is; 0 means that the file has no line for this
    // database.
    if (found < 0) return -1;
    if (found == 0) return VLIBC_FAIL(VELMERR_FORMAT);

    const bool present = VLIBCFileLineMatch(line, szService, 0) == 1;
    std::string edited = line;
    if (flag == 1) {
        if (present) return 0;
        // A new source goes to the end of the line, "passwd: files" becoming "passwd: files ldap".
        // The callers that switch sources rely on this: they remove the other source first and add
        // it back last, which puts it behind.
        edited += ' ';
        edited += szService;
    } else if (flag == 0) {
        if (!present) return 0;
        const std::string spaced = std::string(" ") + szService;
        const int size = static_cast<int>(edited.size()) + 1;
        // The name is first removed together with the space before it, so that no double space
        // stays behind. The bare name is the second try, for a source that follows a tab or the
        // colon directly.
        int removed = VLIBCStrRemoveFirst(edited.data(), spaced.c_str(), nullptr, size);
        if (removed == 0) removed = VLIBCStrRemoveFirst(edited.data(), szService, nullptr, size);
        if (removed != 1) return -1;
        // The text was shortened in place behind the string's back; its length is set again from
        // the NUL.
        edited.resize(std::char_traits<char>::length(edited.c_str()));
    } else {
        return 0;
    }

    // 1 is a written line, 0 no matching line, and the rest a failure.
    const int set = VLIBCFileSetLine(VELM_NSSWITCH_CONF, match.c_str(), edited.c_str(), VLIBC_LINE_PREFIX);
    if (set == 0) VLIBC_ERR_SET(VELMERR_FORMAT);  // the line went away meanwhile
    return set == 1 ? 0 : -1;
}
