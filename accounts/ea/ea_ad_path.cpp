/*
 * Builds the path of an item's "._" companion in the same folder, by splitting the path and
 * putting the prefix before the last component.
 */
#include <cerrno>
#include <string>
#include <string_view>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_ad_path");

namespace {
// Longest name whose "._" form still fits a file-system name.
constexpr size_t kAdNameMax = 253;
}  // namespace

extern "C" int VELMEAAdPath(const char *szPath, char *szBuf, int cbBuf) {
    VLIBC_ARG_NONNULL(szPath, -1);
    VLIBC_ARG_NONNULL(szBuf, -1);
    VLIBC_ARG_CHECK(cbBuf > 0, -1);
    const std::string_view path = velm::ea::without_trailing_slash(szPath);
    const std::string_view name = velm::ea::last_component(path);
    // The prefix adds two characters, so 253 becomes exactly 255.
    if (name.size() > kAdNameMax) {
        VLIBC_ERR_SET(VELMERR_EA_PATH_TOO_LONG);
        errno = ENAMETOOLONG;
        return -1;
    }
    // The prefix follows directly, so the folder part must bring its own slash: "/vol/" and "doc"
    // give "/vol/._doc".
    std::string out(velm::ea::folder_part(path));
    out += "._";
    out += name;
    return velm::ea::copy_out(out, szBuf, cbBuf) ? 0 : -1;
}
