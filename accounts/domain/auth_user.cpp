// The join account that the listing tools use, kept by net itself.
#include <cstring>
#include <string>

#include "common/diag.h"
#include "internal.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/domain_ug.h"
#include "velm/core/error.h"

// Hands the join account to the net tool for keeping and asks the same tool for it again, so
// nothing is stored here. The getter expects one line of the form DOMAIN\account%password and
// splits it into three caller buffers.
VELM_SOURCE_NAME("win_auth_user");

using namespace velm::domain;

namespace {

// Needs a positive cb, which the getter checks first. The terminator takes one byte, so 8 bytes
// hold 7 characters; a longer part leaves the buffer untouched.
bool copy_part(std::string_view part, char *buf, int cb) {
    if (part.size() >= static_cast<size_t>(cb)) return false;
    std::memcpy(buf, part.data(), part.size());
    buf[part.size()] = '\0';
    return true;
}

}  // namespace

extern "C" int VELMWinSetWbinfoAuthUser(const char *szDomain, const char *szAccount, const char *szPassword) {
    if (!szDomain || !szAccount || !szPassword) {
        VELM_LOG(LOG_ERR, "set auth user parameter fail");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::string user = std::string(szDomain) + "\\" + szAccount;
    // The password travels apart from the arguments: run_domain_tool puts it in the tool's
    // environment, which keeps it out of the process's argument list.
    velm::RunResult r = run_domain_tool({VELM_WIN_NET, "setauthuser", "-U", user}, {}, szPassword);
    if (!r.ok()) VLIBC_ERR_SET(VELMERR_EXEC);
    return r.ok() ? 0 : -1;
}

extern "C" int VELMWinGetWbinfoAuthUser(char *szDomain, int cbDomain, char *szAccount, int cbAccount, char *szPassword,
                                        int cbPassword) {
    if (!szDomain || !szAccount || !szPassword || cbDomain <= 0 || cbAccount <= 0 || cbPassword <= 0) {
        VELM_LOG(LOG_ERR, "get auth user parameter fail");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    velm::RunResult r = run_domain_tool({VELM_WIN_NET, "getauthuser"}, velm::RunOptions().with_out(velm::Stream::capture()));
    // A successful run that prints nothing is also a failure, as there is no account to split.
    if (!r.ok() || r.out.empty()) {
        VELM_LOG(LOG_ERR, "get auth user fail");
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    std::string_view line(r.out);
    line = line.substr(0, line.find('\n'));
    const size_t slash = line.find('\\');
    // The percent sign is searched for only after the backslash, and the first one ends the
    // account. CORP\joiner%a%b therefore gives the password a%b. A missing backslash carries npos
    // over, so the single check below covers both separators.
    const size_t percent = slash == std::string_view::npos ? slash : line.find('%', slash + 1);
    if (percent == std::string_view::npos) {
        VELM_LOG(LOG_ERR, "verify auth user fail");
        return VLIBC_FAIL(VELMERR_FORMAT);
    }
    // The parts are copied in order, so when a later buffer is too small the earlier ones are
    // already filled.
    if (!copy_part(line.substr(0, slash), szDomain, cbDomain)) {
        VELM_LOG(LOG_ERR, "get auth user, domain buffer size not enough");
        return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    }
    if (!copy_part(line.substr(slash + 1, percent - slash - 1), szAccount, cbAccount)) {
        VELM_LOG(LOG_ERR, "get auth user, user buffer size not enough");
        return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    }
    if (!copy_part(line.substr(percent + 1), szPassword, cbPassword)) {
        VELM_LOG(LOG_ERR, "get auth user, pass buffer size not enough");
        return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    }
    return 0;
}
