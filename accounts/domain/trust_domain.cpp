// The domains to query: the joined domain and the trusted domains that
// answer, kept in the private domain list.
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/rewrite.h"
#include "internal.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/domain_ug.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"
#include "velm/core/unicode.h"

// Keeps a private file of the domains to query and answers questions about it. An update asks
// wbinfo for the verbose trust details, which go to a facts file, then for the bare names, tests
// each usable name with net and writes those that pass to the list. The facts file has to come
// first, because testing a name looks up its DNS name there. Readers use the list file as it
// stands and run the update only when it is missing, so an old list stays in use until something
// rewrites or removes it. The look-ups between short names and DNS names read the same facts file
// and work only for an ADS membership.
VELM_SOURCE_NAME("win_trust_domain");

namespace {

using namespace velm::domain;

bool refresh_running() {
    return live_pid_file(VELM_WIN_USER_PID) != 0 || live_pid_file(VELM_WIN_GROUP_PID) != 0;
}

// One timed run of net; true when it exited 0 within the time.
bool net_answers(unsigned long seconds, const std::vector<const char *> &args) {
    // The call below takes a fixed seven arguments, so slots that are not given stay null: {"ads",
    // "info"} fills a[0] and a[1] and leaves five nulls.
    const char *a[8] = {};
    for (size_t i = 0; i < args.size() && i < 7; ++i) a[i] = args[i];
    // The timeout is told from the error code, not from the exit status, so a VELMERR_TIMEOUT left
    // by an earlier call would turn a good run into a failure if it were not cleared here.
    VLIBCErrSetCode(0);
    int status = VLIBCProcTimedExecWithEnv(seconds, VELM_WIN_NET, a[0], a[1], a[2], a[3], a[4], a[5], a[6], nullptr);
    return status == 0 && VLIBCErrGet() != VELMERR_TIMEOUT;
}

// Whether a listed domain answers as a member of an ADS forest should.
bool domain_answers(const std::string &domain, bool main, const std::string &fqdn) {
    const char *f = fqdn.c_str();
    // This check alone decides the result; the shorter ones below only choose the message to log.
    // The joined domain is asked without a server, any other domain through its DNS name. A silent
    // domain can cost 30 + 5 + 5 seconds, which adds up over a long list.
    if (main ? net_answers(30, {"ads", "auth", "-P"}) : net_answers(30, {"ads", "auth", "-S", f, "-P"})) return true;
    if (main ? net_answers(5, {"ads", "info"}) : net_answers(5, {"ads", "info", "-S", f}))
        VELM_LOG(LOG_ERR, "domain [%s] auth/bind fail", domain.c_str());
    else if (net_answers(5, {"lookup", "DC", f}))
        VELM_LOG(LOG_ERR, "domain [%s] LDAP service fail", domain.c_str());
    else
        VELM_LOG(LOG_ERR, "domain [%s] DNS check LDAP srv fail", domain.c_str());
    return false;
}

}  // namespace

extern "C" int VELMWinIsTrustDomainEnabled(void) { return 1; }

extern "C" int VELMWinTrustDomainEnableSet(int flag) {
    // The settings file is changed under its exclusive lock; without the lock nothing is written
    // and the caller gets -1.
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) != 0) return -1;
    int rc = VLIBCFileSetKeyValue("/etc/velminfo.conf", "enabletrustdomain", flag ? "yes" : "no", "%s=\"%s\"\n");
    VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
    return rc < 0 ? -1 : 0;
}

extern "C" int VELMWinIsMainDomain(const char *szDomain) {
    if (!szDomain || !*szDomain) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    char workgroup[256] = "";
    // The comparison ignores case. A workgroup that cannot be read ends in the same "not trusted"
    // error as a name that differs.
    if (VELMWinWorkgroupGet(workgroup, sizeof workgroup) == 0 && VLIBCUnicodeUTF8StrCaseCmp(workgroup, szDomain) == 0)
        return 1;
    VLIBC_ERR_SET(VELMERR_DOMAIN_NOT_TRUSTED);
    return 0;
}

extern "C" int VELMWinTrustDomainListUpdate(void) {
    if (!trust_supported()) return -1;
    // A user or group refresh in progress leaves the list untouched and still counts as success,
    // so 0 does not prove that the list was rewritten or even exists.
    if (refresh_running()) return 0;
    // Must run before the loop: VELMWinTrustDomainFQDNGet reads this file for each name.
    if (!run_domain_tool_to_file({VELM_WIN_WBINFO, "-e", "--verbose"}, VELM_WIN_TRUST_INFO)) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "can't get domain trust info " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::RunResult list = run_domain_tool({VELM_WIN_WBINFO, "-e"}, velm::RunOptions().with_out(velm::Stream::capture()));
    if (!list.ok()) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "can't get domain trust list " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    const bool ads = VELMWinIsADS() == 1;
    char workgroup[256] = "";
    VELMWinWorkgroupGet(workgroup, sizeof workgroup);
    std::string kept;
    size_t start = 0;
    while (start < list.out.size()) {
        size_t end = list.out.find('\n', start);
        if (end == std::string::npos) end = list.out.size();
        std::string domain = list.out.substr(start, end - start);
        start = end + 1;
        // A carriage return would otherwise become part of the name and spoil both the comparison
        // with the workgroup and the stored line.
        if (!domain.empty() && domain.back() == '\r') domain.pop_back();
        if (domain.empty()) {
            VELM_LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "0 != *szDomain", 0);
            continue;
        }
        if (!is_domain_name(domain)) {
            VELM_LOG(LOG_ERR, "domain [%s] skipped: not a usable name", domain.c_str());
            continue;
        }
        const bool main = VLIBCUnicodeUTF8StrCaseCmp(domain.c_str(), workgroup) == 0;
        char fqdn[256] = "";
        bool answers = false;
        // Without ADS, or when the facts file has no DNS name for the domain, no test is run and
        // the domain counts as not answering.
        if (ads && VELMWinTrustDomainFQDNGet(domain.c_str(), fqdn, sizeof fqdn) > 0)
            answers = domain_answers(domain, main, fqdn);
        // The joined domain stays listed even when it does not answer. With workgroup CORP and the
        // names CORP and LAB, a membership without ADS keeps just "CORP".
        if (answers || main) kept += domain + "\n";
    }
    velm::Rewrite::Options o;
    o.mode = 0644;
    o.source = kVelmSourceName;
    // The list is replaced only after every name was handled, so the failures above leave the
    // previous list in place.
    if (velm::Rewrite::replace(VELM_WIN_DOMAIN_LIST, kept, velm::Rewrite::Missing::DefaultOwner, o) != 0) return -1;
    return 0;
}

extern "C" int VELMWinGetAllTrustDomain(VLIBCSzList **ppListTrust) {
    VLIBC_ARG_CHECK_TEXT(ppListTrust != nullptr, "((void *)0) != pListTrust", -1);
    VLIBC_ARG_CHECK_TEXT(*ppListTrust != nullptr, "NULL != *pListTrust", -1);
    // Without trusted domains the joined domain is the whole answer, and the list file is neither
    // read nor built.
    if (VLIBCConfDefaultsKeyIsYes("supporttrustdomain") != 1) {
        char workgroup[256] = "";
        if (VELMWinWorkgroupGet(workgroup, sizeof workgroup) != 0) return -1;
        return VLIBCSzListPush(ppListTrust, workgroup) < 0 ? -1 : 0;
    }
    if (access(VELM_WIN_DOMAIN_LIST, F_OK) != 0 && VELMWinTrustDomainListUpdate() != 0) return -1;
    std::string text;
    if (!read_text(VELM_WIN_DOMAIN_LIST, text)) return VLIBC_FAIL(VELMERR_OPEN);
    size_t start = 0;
    while (start < text.size()) {
        // A final line break adds no empty entry: for "A\nB\n" start moves from 0 to 2 to 4, which
        // is the size, and the loop ends.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (VLIBCSzListPush(ppListTrust, line.c_str()) < 0) {
            VELM_LOG(LOG_ERR, "VLIBCSzListPush failed!! " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}

namespace {

// The look-ups need trusted domains, an ADS membership and the facts file.
bool fqdn_lookup_ready(const char *key, char *buf, int cb) {
    if (!key || !*key || !buf || cb <= 0) {
        VELM_LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "NULL != szKey && 0 < cbBuf", 0);
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return false;
    }
    if (!trust_supported()) return false;
    if (VELMWinIsADS() != 1) return VLIBC_ERR_SET(VELMERR_NOT_SUPPORTED), false;
    if (access(VELM_WIN_TRUST_INFO, R_OK) != 0) {
        VELM_LOG(LOG_ERR, "trust domain info miss");
        VLIBC_ERR_SET(VELMERR_NOT_EXIST);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VELMWinTrustDomainFQDNGet(const char *szDomain, char *szFQDN, int cbFQDN) {
    if (!fqdn_lookup_ready(szDomain, szFQDN, cbFQDN)) return -1;
    // Section names are looked up in upper case, so callers may pass the name in any case.
    std::string name = upper(szDomain);
    if (VLIBCFileGetSectionValue(VELM_WIN_TRUST_INFO, name.c_str(), "FQDN", szFQDN, cbFQDN) != 0) return -1;
    return static_cast<int>(std::strlen(szFQDN));
}

extern "C" int VELMWinTrustDomainByFQDN(const char *szFQDN, char *szDomain, int cbDomain) {
    if (!fqdn_lookup_ready(szFQDN, szDomain, cbDomain)) return -1;
    std::string name = upper(szFQDN);
    // This direction uses the upper-case DNS name itself as the key, whose value is the short
    // name. An empty value counts as not found.
    if (VLIBCFileGetKeyValue(VELM_WIN_TRUST_INFO, name.c_str(), szDomain, cbDomain, 0) <= 0) return -1;
    return static_cast<int>(std::strlen(szDomain));
}
