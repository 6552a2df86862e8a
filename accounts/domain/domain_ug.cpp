// The refresh of the domain user and group lists: one child per domain runs
// the listing tool and keeps its whole output as a temporary file; the parent moves the lists into
// place and builds the look-up database.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <syslog.h>
#include <cstring>
#include <string>
#include <vector>

#include "common/child_wait.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "internal.h"
#include "platform/platform.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/domain_ug.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"
#include "velm/core/unicode.h"
#include "velm/services/plugin.h"

VELM_SOURCE_NAME("win_domain_ug");

using namespace velm::domain;

namespace {

const char *pid_file(int kind) { return kind == VELM_WIN_UG_USER ? VELM_WIN_USER_PID : VELM_WIN_GROUP_PID; }
const char *list_base(int kind) { return kind == VELM_WIN_UG_USER ? VELM_WIN_USER_LIST : VELM_WIN_GROUP_LIST; }
const char *kind_word(int kind) { return kind == VELM_WIN_UG_USER ? "user" : "group"; }

bool non_empty_file(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// How the joined domain is listed.
struct MainListing {
    std::vector<std::string> words;      // "ads user", "rpc group list global local", ...
    std::vector<std::string> addresses;  // domain controllers to ask first
    std::vector<std::string> fallback;   // arguments of the run without an address
};

MainListing main_listing(int kind, bool ads, bool nt4_enum) {
    MainListing m;
    const bool rpc = !ads || nt4_enum;
    if (!rpc) m.words = {"ads", kind_word(kind)};
    else if (kind == VELM_WIN_UG_USER) m.words = {"rpc", "user"};
    else m.words = {"rpc", "group", "list", "global", "local"};
    char realm[256] = "";
    if (ads && nt4_enum && VLIBCFileGetSectionValue("/usr/velm/etc/smb.conf", "global", "realm", realm, sizeof realm) == 0 &&
        *realm)
        m.fallback = {"-S", realm};
    char servers[1024] = "";
    VLIBCFileGetSectionValue("/usr/velm/etc/smb.conf", "global", "password server", servers, sizeof servers);
    m.addresses = address_items(servers);
    if (!m.addresses.empty()) {
    } else if (ads) {
        char kdc[8196] = "";
        if (VELMWinIGetKDCIP(kdc, sizeof kdc) == 1) m.addresses = address_items(kdc);
        else VELM_LOG(LOG_ERR, "query domain user/group fail using kdc ip=%s", kdc);
    } else {
        char pdc[64] = "";
        if (VELMWinPdcIpGet(pdc) == 1) m.addresses = address_items(pdc);
    }
    return m;
}

// Keeps a listing run's output as the file, whole or not at all: written
// beside, synced and renamed, so that a full disk never leaves a cut list
// that would replace the complete one. False for a failed run, an empty
// list, or a list that could not be written.
bool keep_list(const velm::RunResult &r, const std::string &file) {
    return r.ok() && !r.out.empty() && write_whole(file.c_str(), r.out);
}

// One listing run into the file: with the join account (its password in
// the environment) or with the machine account.
bool list_once(const std::vector<std::string> &words, const std::vector<std::string> &target, const std::string &file,
               const char *account, const char *password) {
    std::vector<std::string> argv{VELM_WIN_NET};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), target.begin(), target.end());
    if (account) argv.insert(argv.end(), {"-U", account});
    else argv.push_back("-P");
    velm::RunResult r = run_domain_tool(argv, velm::RunOptions().with_out(velm::Stream::capture()), account ? password : nullptr);
    return keep_list(r, file);
}

// The child of the joined domain: true when a list was written.
bool fetch_main(int kind, bool ads, bool nt4_enum, const std::string &file) {
    MainListing m = main_listing(kind, ads, nt4_enum);
    char domain[256] = "", account[256] = "", password[256] = "";
    const bool have_account =
        VELMWinGetWbinfoAuthUser(domain, sizeof domain, account, sizeof account, password, sizeof password) == 0;
    std::string user = std::string(domain) + "\\" + account;
    const char *joined = have_account ? user.c_str() : nullptr;
    const char *word = m.words[0].c_str(), *what = m.words[1].c_str();
    for (const std::string &address : m.addresses) {
        const std::vector<std::string> target{"-S", address};
        if (joined && list_once(m.words, target, file, joined, password)) return true;
        VELM_LOG(LOG_ERR, "Failed to get %s %s from DC ip %s with domain admin account.", word, what, address.c_str());
        if (list_once(m.words, target, file, nullptr, nullptr)) return true;
        VELM_LOG(LOG_ERR, "Failed to get %s %s from DC ip %s with machine account.", word, what, address.c_str());
    }
    if (joined && list_once(m.words, m.fallback, file, joined, password)) return true;
    VELM_LOG(LOG_ERR, "Failed to get %s %s with domain admin account.", word, what);
    if (list_once(m.words, m.fallback, file, nullptr, nullptr)) return true;
    VELM_LOG(LOG_ERR, "Failed to get %s %s with machine account.", word, what);
    return false;
}

// The child of a trusted domain: up to five tries, three seconds apart.
bool fetch_trusted(int kind, const std::string &fqdn, const std::string &file) {
    const std::vector<std::string> words{"ads", kind_word(kind)};
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt) velm::platform::sleep_seconds(3);
        std::vector<std::string> argv{VELM_WIN_NET, words[0], words[1], "-S", fqdn, "-P"};
        velm::RunResult r = run_domain_tool(argv, velm::RunOptions().with_out(velm::Stream::capture()));
        if (!r.ok()) {
            VELM_LOG(LOG_ERR, "Failed to system(%s).", velm::command_line(argv).c_str());
            continue;
        }
        if (keep_list(r, file)) return true;
        if (r.out.empty()) VELM_LOG(LOG_ERR, "get domain user or group fail, get empty list");
    }
    return false;
}

struct Child {
    pid_t pid;
    std::string domain;
    std::string tmp;
};

// Moves one domain's temporary list into place; an empty or missing list
// keeps the old one (an empty list is made when there was none).
void settle(const std::string &tmp, const std::string &final_path) {
    if (access(final_path.c_str(), F_OK) == 0 && access(final_path.c_str(), R_OK) != 0) unlink(final_path.c_str());
    velm::TempFile list;
    if (!non_empty_file(tmp) || !list.adopt(tmp)) {
        unlink(tmp.c_str());
        if (access(final_path.c_str(), F_OK) != 0) VLIBCFileTouch(final_path.c_str());
        return;
    }
    if (!list.rename_to(final_path.c_str())) VELM_LOG(LOG_ERR, "fail mv %s %s\n", tmp.c_str(), final_path.c_str());
}

int fetch_all(int kind, const VLIBCSzList *domains) {
    char workgroup[256] = "";
    VELMWinWorkgroupGet(workgroup, sizeof workgroup);
    const bool ads = VELMWinIsADS() == 1;
    char nt4[16] = "";
    VLIBCFileGetSectionValue(VELM_WIN_SMBINFO_CONF, "global", "enable nt4 enum", nt4, sizeof nt4);
    const bool nt4_enum = std::strcmp(nt4, "yes") == 0;
    std::vector<Child> children;
    for (const std::string &domain : usable_domains(domains, VELM_WIN_MAX_DOMAINS)) {
        const bool main = VLIBCUnicodeUTF8StrCaseCmp(domain.c_str(), workgroup) == 0;
        std::string fqdn;
        if (!main) {
            char buf[256] = "";
            if (VELMWinTrustDomainFQDNGet(domain.c_str(), buf, sizeof buf) <= 0) continue;
            fqdn = buf;
        }
        std::string tmp = std::string(list_base(kind)) + ".tmp." + domain + "." + std::to_string(getpid());
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid < 0) {
            VELM_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
            continue;
        }
        if (pid == 0) {
            VLIBCFileLockCloseAll();  // the fetch is no holder of the caller's locks
            bool ok = main ? fetch_main(kind, ads, nt4_enum, tmp) : fetch_trusted(kind, fqdn, tmp);
            _exit(ok ? 0 : 1);
        }
        children.push_back({pid, domain, tmp});
    }
    for (const Child &c : children) {
        (void)velm::proc::wait_exit_status(c.pid);  // the list it left tells how it went
        settle(c.tmp, std::string(list_base(kind)) + "." + c.domain);
    }
    if (VELMWinBuildDomainDb(kind) != 0) {
        VELM_LOG(LOG_ERR, "Build domain db fail" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VELMWinGetDomainUGList(int kind, VLIBCSzList **ppListDomain) {
    VLIBC_ARG_CHECK_TEXT(ppListDomain != nullptr, "((void *)0) != pListDomain", -1);
    VLIBC_ARG_CHECK_TEXT(*ppListDomain != nullptr && VLIBCSzListGet(*ppListDomain, 0) != nullptr,
                         "NULL != *pListDomain", -1);
    if (kind != VELM_WIN_UG_USER && kind != VELM_WIN_UG_GROUP) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (!trust_supported()) return -1;
    if (live_pid_file(pid_file(kind))) {
        VELM_LOG(LOG_ERR, "Other process are updating the domain user/group.");
        return -1;
    }
    if (VLIBCProcPidFileWrite(pid_file(kind)) != 0) return -1;
    velm::PluginOwner plugin;
    if (VLIBPluginInit("dirsvs", "dirsvs_db_refresh", plugin.addr()) != 0) {
        VELM_LOG(LOG_ERR, "VLIBPluginInit(%s) failed " VELM_ERR_FMT, "dirsvs_db_refresh", VELM_ERR_ARGS);
        unlink(pid_file(kind));
        return -1;
    }
    VLIBPluginSetArg(plugin.get(), "SERVER_TYPE", "domain");
    VLIBPluginSetArg(plugin.get(), "DB_TYPE", kind_word(kind));
    if (VLIBPluginAction(VLIB_PLUGIN_ACTION_PRE, plugin.get()) != 0)
        VELM_LOG(LOG_ERR, "Fail to execute Domain refresh plugin (PRE)");
    // Its own process group, so that a join can end the whole refresh with one signal.
    if (getpgrp() != getpid() && setpgid(0, 0) != 0) VELM_LOG(LOG_ERR, "error set PGID:%m");
    const int result = fetch_all(kind, *ppListDomain);
    unlink(pid_file(kind));
    VLIBPluginSetArgInt(plugin.get(), "RESULT", result);
    if (VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin.get()) != 0)
        VELM_LOG(LOG_ERR, "Fail to execute Domain refresh plugin (POST)");
    return result;
}

extern "C" int VELMWinGetDomainUG(int kind, const char *szDomain) {
    if (!trust_supported()) return -1;
    if (kind != VELM_WIN_UG_USER && kind != VELM_WIN_UG_GROUP) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VLIBCSzList *raw = VLIBCSzListAlloc(1024);
    if (!raw) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    velm::SzListOwner domains(raw);
    if (szDomain ? VLIBCSzListPush(domains.addr(), szDomain) < 0 : VELMWinGetAllTrustDomain(domains.addr()) != 0)
        return -1;
    if (live_pid_file(pid_file(kind))) return 0;
    if (!szDomain) {
        // The old lists of every domain go; the refresh writes them anew.
        const std::string base = list_base(kind);
        const std::string dir = VELM_WIN_PRIVATE_DIR;
        velm::UniqueDir d(opendir(dir.c_str()));
        const std::string prefix = base.substr(dir.size() + 1);
        for (struct dirent *e; d && (e = readdir(d.get()));)
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlinkat(dirfd(d.get()), e->d_name, 0);
    }
    const int forked = VLIBCProcForkNoWaitChild();
    if (forked < 0) {
        VELM_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        return -1;
    }
    if (forked == 0) {
        int rc = VELMWinGetDomainUGList(kind, domains.addr());
        if (rc != 0) VELM_LOG(LOG_ERR, "query domain user/group fail using specify domain=%s", szDomain ? szDomain : "");
        _exit(rc == 0 ? 0 : 1);
    }
    syslog(LOG_INFO, "%s:%d domain %s starts building.", kVelmSourceName, __LINE__, kind_word(kind));
    return 0;
}

extern "C" int VLIBWinsRefreshUser(const char *szDomain) { return VELMWinGetDomainUG(VELM_WIN_UG_USER, szDomain); }
extern "C" int VLIBWinsRefreshGroup(const char *szDomain) { return VELMWinGetDomainUG(VELM_WIN_UG_GROUP, szDomain); }
