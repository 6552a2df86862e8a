// The membership's small facts: the [global] keys, the private workgroup,
// address and fact files, the state file of the user interface and the SID.
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "internal.h"
#include "platform/platform.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/services/service.h"

// Reads and writes the small facts about the domain membership, most of them single values in
// configuration or private files. Some files are filled by running net and read by another call:
// VELMWinISearchLDAP stores the addresses that VELMWinIGetKDCIP later returns as one
// comma-separated text, so the search has to run first. The SID is not kept in a file here but
// asked of wbinfo on each call. Return values differ between the functions: for some, 0 is
// success, for others it means that there is no such fact and 1 or a length means found.
VELM_SOURCE_NAME("win_info");

using namespace velm::domain;

extern "C" int VELMWinIsADS(void) {
    char security[32] = "";
    // A missing file or key is reported as "not ADS", not as an error.
    if (VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "security", security, sizeof security) != 0) return 0;
    return strcasecmp(security, "ads") == 0 ? 1 : 0;
}

extern "C" int VELMWinWorkgroupGet(char *szBuf, int cbBuf) {
    VLIBC_ARG_NONNULL(szBuf, -1);
    VLIBC_ARG_CHECK(cbBuf > 0, -1);
    if (VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "workgroup", szBuf, cbBuf) != 0) {
        VELM_LOG(LOG_ERR, "Failed to get workgroup information.");
        return -1;
    }
    return 0;
}

// "Workgroup: NAME" on the first line; the name ends at a blank or the line end.
extern "C" int WINIReadADSWorkgroup(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        syslog(LOG_ERR, "%s(%d) can't get workgroup information\n", kVelmSourceName, __LINE__);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::string line;
    if (!first_line(VELM_WIN_WORKGROUP_FILE, line)) {
        syslog(LOG_ERR, "can't open workgroup file (2)\n");
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
    constexpr std::string_view kTag = "Workgroup:";
    std::string_view rest(line);
    if (rest.substr(0, kTag.size()) != kTag) {
        syslog(LOG_ERR, "can't get workgroup name from file (1)\n");
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
    rest.remove_prefix(kTag.size());
    // With nothing but blanks after the tag the search gives npos; the minimum turns that into the
    // whole length, which leaves an empty name for the check below to refuse.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    // Cuts at the next blank, so "Workgroup: CORP x" gives "CORP". Without a blank the rest of the
    // line is taken.
    rest = rest.substr(0, rest.find_first_of(" \t"));
    // The name needs one byte more for the terminator: 15 characters fit a buffer of 16, but 16 do
    // not.
    if (rest.empty() || rest.size() >= static_cast<size_t>(cbBuf)) {
        syslog(LOG_ERR, "%s(%d) get workgroup fail\n", kVelmSourceName, __LINE__);
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
    std::memcpy(szBuf, rest.data(), rest.size());
    szBuf[rest.size()] = '\0';
    return 0;
}

extern "C" int VELMWinState1Set(const char *szStep, const char *szValue) {
    VLIBC_ARG_NONNULL(szStep, -1);
    VLIBC_ARG_NONNULL(szValue, -1);
    // The step's own key is written on each call; the shared pair winstate_func and winstate_error
    // below follows a stricter rule.
    if (VLIBCFileSetKeyValue(VELM_WIN_STATE_FILE, szStep, szValue, nullptr) < 0) return -1;
    char error[256] = "";
    int len = VLIBCFileGetKeyValue(VELM_WIN_STATE_FILE, "winstate_error", error, sizeof error, 0);
    // Only an empty, "start" or "success" entry may be overwritten, so the first real error stays
    // visible. After "Error System." a later "success" changes only the key of its own step. The
    // comparison runs over the length of the stored text, so a beginning such as "sta" also counts
    // as a placeholder.
    const bool placeholder = len <= 0 || !*error || std::strncmp("start", error, std::strlen(error)) == 0 ||
                             std::strncmp("success", error, std::strlen(error)) == 0;
    if (!placeholder) return 0;
    if (VLIBCFileSetKeyValue(VELM_WIN_STATE_FILE, "winstate_func", szStep, nullptr) < 0) return -1;
    return VLIBCFileSetKeyValue(VELM_WIN_STATE_FILE, "winstate_error", szValue, nullptr) < 0 ? -1 : 0;
}

extern "C" int VELMWinDomainInfoGet(const char *szKey, char *szBuf, int cbBuf) {
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(szBuf, -1);
    VLIBC_ARG_CHECK(cbBuf > 0, -1);
    *szBuf = '\0';
    int len = VLIBCFileGetKeyValue(VELM_WIN_DOMAIN_INFO_FILE, szKey, szBuf, cbBuf, 0);
    // Without the file there are no facts yet, which is 0; a failed look-up while the file exists
    // is -1.
    if (len < 0) return access(VELM_WIN_DOMAIN_INFO_FILE, F_OK) == 0 ? -1 : 0;
    return len == 0 ? 0 : static_cast<int>(std::strlen(szBuf));
}

extern "C" int VELMWinDomainInfoSet(const char *szKey, const char *szFormat, ...) {
    VLIBC_ARG_NONNULL(szKey, -1);
    VLIBC_ARG_NONNULL(szFormat, -1);
    char value[1024];
    va_list ap;
    va_start(ap, szFormat);
    int n = std::vsnprintf(value, sizeof value, szFormat, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, so 1023 characters still fit and 1024
    // would be cut. A cut value is refused, not stored.
    if (n < 0 || n >= static_cast<int>(sizeof value)) return VLIBC_FAIL(VELMERR_PRINTF);
    return VLIBCFileSetKeyValue(VELM_WIN_DOMAIN_INFO_FILE, szKey, value, nullptr) < 0 ? -1 : 0;
}

extern "C" int VELMWinDomainInfoIsFresh(const char *szServerKey, const char *szTimeKey, char *szDC, int cbDC) {
    VLIBC_ARG_NONNULL(szServerKey, -1);
    VLIBC_ARG_NONNULL(szTimeKey, -1);
    VLIBC_ARG_NONNULL(szDC, -1);
    VLIBC_ARG_CHECK(cbDC > 0, -1);
    char stamp[32] = "";
    int server = VELMWinDomainInfoGet(szServerKey, szDC, cbDC);
    int time_len = VELMWinDomainInfoGet(szTimeKey, stamp, sizeof stamp);
    // Failures are told apart from missing facts before the time is compared: -1 for a failed
    // read, 0 when the server or its time is not recorded.
    if (server < 0 || time_len < 0) return -1;
    if (server == 0 || time_len == 0) return 0;
    const long long when = std::strtoll(stamp, nullptr, 10);
    const long long now = static_cast<long long>(velm::platform::now());
    // A stamp of 1000 is fresh at 1030 and stale at 1031. A stamp later than the present gives a
    // negative difference and counts as fresh. The server name is left in szDC in either case, so
    // callers must look at the result before using it.
    return now - when < 31 ? 1 : 0;
}

extern "C" int VELMWinISearchLDAP(const char *szDomain) {
    VLIBC_ARG_NONNULL(szDomain, -1);
    if (!run_domain_tool_to_file({VELM_WIN_NET, "lookup", "ldap", szDomain}, VELM_WIN_KDC_IP_FILE)) {
        VELM_LOG(LOG_ERR, "lookup ldap fail,name=%s", szDomain);
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    syslog(LOG_DEBUG, "%s(%d) net lookup ldap success.", kVelmSourceName, __LINE__);
    return 0;
}

extern "C" int VELMWinIGetKDCIP(char *szBuf, int cbBuf) {
    VLIBC_ARG_NONNULL(szBuf, -1);
    VLIBC_ARG_CHECK(cbBuf > 0, -1);
    std::string text;
    if (!read_text(VELM_WIN_KDC_IP_FILE, text)) {
        syslog(LOG_ERR, "%s(%d) open %s failed", kVelmSourceName, __LINE__, VELM_WIN_KDC_IP_FILE);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    std::string joined;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        start = end + 1;
        if (!item.empty() && item.back() == '\r') item.pop_back();
        // Blank lines add no empty item: "a\r\n\nb\n" becomes "a,b".
        if (item.empty()) continue;
        if (!joined.empty()) joined += ',';
        joined += item;
    }
    // Nothing is copied unless the whole list and its terminator fit, so a caller never gets a
    // shortened address.
    if (joined.size() >= static_cast<size_t>(cbBuf)) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    std::memcpy(szBuf, joined.c_str(), joined.size() + 1);
    // The result is 1 even when the file held no address and the text is empty.
    return 1;
}

extern "C" int VELMWinPdcIpGet(char *szBuf) {
    // No size is passed, so the caller must provide at least 16 bytes; the length check below
    // relies on that.
    VLIBC_ARG_NONNULL(szBuf, -1);
    std::string text;
    if (!read_text(VELM_WIN_PDC_IP_FILE, text)) return VLIBC_FAIL(VELMERR_OPEN);
    if (text.empty()) return VLIBC_FAIL(VELMERR_READ);
    // Keeps the part before a port or the line end of the first line.
    std::string address = text.substr(0, text.find_first_of(":\r\n"));
    // 15 characters are the longest dotted IPv4 address, and the terminator makes 16.
    if (address.size() >= 16) return VLIBC_FAIL(VELMERR_DOMAIN_DC_ADDRESS);
    std::memcpy(szBuf, address.c_str(), address.size() + 1);
    return 1;
}

namespace {

// "SID ...: S-1-5-..." of "wbinfo -D DOMAIN"; 1, 0 not found, -1 tool failure.
int sid_of(const char *domain, char *sid, int cb) {
    std::vector<std::string> argv{VELM_WIN_WBINFO, "-D", domain};
    velm::RunResult r = run_domain_tool(argv, velm::RunOptions().with_out(velm::Stream::capture()));
    // Only a run that failed to start or ended with 255 is a tool failure. After any other status
    // the output is still searched, and the lack of a SID line gives 0.
    if (r.status < 0 || r.status == 255) {
        VELM_LOG(LOG_ERR, "Execute %s failed!", velm::command_line(argv).c_str());
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string_view line(r.out.data() + start, end - start);
        start = end + 1;
        if (line.substr(0, 3) != "SID") continue;
        // The value starts two characters after the first colon followed by a blank; a SID line
        // without that pair is skipped and the search goes on.
        size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 2);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        if (value.size() >= static_cast<size_t>(cb)) return VLIBC_FAIL(VELMERR_NO_SPACE);
        std::memcpy(sid, value.data(), value.size());
        sid[value.size()] = '\0';
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" int VELMWinDomSidGet(char *szSid, int cbSid) {
    VLIBC_ARG_NONNULL(szSid, -1);
    VLIBC_ARG_CHECK(cbSid > 0, -1);
    char name[256] = "";
    int joined = 0, enabled = 0;
    if (WINIQuery1(name, sizeof name, &joined, &enabled) != 0) return -1;
    // 0 is kept for "no enabled membership"; a member whose SID cannot be found gets -1 at the
    // end.
    if (!joined || !enabled) return 0;
    // The name from the query is tried first, then the configured workgroup. A tool failure on the
    // first name does not stop the second try.
    if (sid_of(name, szSid, cbSid) == 1) return 1;
    char workgroup[256] = "";
    if (VELMWinWorkgroupGet(workgroup, sizeof workgroup) == 0 && sid_of(workgroup, szSid, cbSid) == 1) return 1;
    return VLIBC_FAIL(VELMERR_DOMAIN_SID);
}
