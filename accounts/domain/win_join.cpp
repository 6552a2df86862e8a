// Joining and leaving a domain. Every change is made on files saved first;
// a failure puts the saved files, the name-service switch, the FTP chroot
// list and the membership setting back and resumes the paused services.
#include <signal.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "internal.h"
#include "join.h"
#include "platform/platform.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/domain_ug.h"
#include "velm/accounts/nss.h"
#include "velm/accounts/share.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"
#include "velm/core/unicode.h"
#include "velm/services/ftp.h"
#include "velm/services/net.h"
#include "velm/services/plugin.h"

VELM_SOURCE_NAME("win_join");

using namespace velm::domain;

namespace {

constexpr char kStep[] = "VELMWinJoin1";
constexpr char kReason[] = "VELMWinJoin1";
constexpr const char *kServices[] = {"samba", "nmbd", "winbindd"};

// The files a join saves and puts back on failure.
constexpr const char *kSaved[] = {VELM_SHARE_SMB_CONF, VELM_WIN_WORKGROUP_FILE, VELM_WIN_PRIVATE_DIR "/domain_group_member"};

// What the join saved before it changed anything. Only a file saved whole is
// put back, and only a file known to have been missing is removed.
struct Backup {
    bool saved = false;  // every copy made whole: the put-back may act
    bool existed[3] = {};
    // The file each name stands for: a file kept as a link root alone
    // controls is saved and put back where the link leads, and the link
    // stays (any other link is refused before anything changes).
    std::array<std::string, 3> file;
};

std::string backup_of(const std::string &path) { return path + ".bak"; }

// Copies each file that exists to "<file>.bak" and syncs the copy. A copy
// that fails (a full folder) is removed with those made before it, and the
// backup stays unsaved: nothing was changed, so nothing is to be put back.
bool save_files(Backup &b) {
    for (const char *f : {"/usr/velm/etc/smb.conf.bak", VELM_WIN_PRIVATE_DIR "/workgroup.bak",
                          VELM_WIN_PRIVATE_DIR "/domain_user.bak", VELM_WIN_PRIVATE_DIR "/domain_group.bak",
                          VELM_WIN_PRIVATE_DIR "/domain_group_member.bak"})
        unlink(f);
    b = Backup();
    for (int i = 0; i < 3; ++i) {
        struct stat st {};
        const std::optional<std::string> file = velm::root_link_target(kSaved[i]);
        if (file) b.file[i] = *file;
        b.existed[i] = file && lstat(file->c_str(), &st) == 0;
        bool ok = file && (b.existed[i] || errno == ENOENT);
        if (!ok) VELM_LOG(LOG_ERR, "Failed to stat %s (%m)", kSaved[i]);
        if (ok && b.existed[i]) {
            const std::vector<std::string> argv{"/bin/cp", "-f", b.file[i], backup_of(b.file[i])};
            velm::RunResult r = velm::run_program(argv);
            ok = r.ok();
            if (!ok) {
                syslog(LOG_ERR, "run system [%s] failed! return value is [%d]\n", velm::command_line(argv).c_str(),
                       r.status);
            } else {
                velm::UniqueFd copy(open(backup_of(b.file[i]).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                ok = copy && velm::platform::sync_file(copy.get(), kSaved[i]) == 0;
                if (!ok) VELM_LOG(LOG_ERR, "Failed to sync the copy of %s (%m)", kSaved[i]);
            }
        }
        if (!ok) {
            for (int k = 0; k <= i; ++k) {
                if (!b.file[k].empty()) unlink(backup_of(b.file[k]).c_str());
            }
            b = Backup();
            return false;
        }
    }
    b.saved = true;
    return true;
}

void restore_files(const Backup &b) {
    if (!b.saved) return;
    for (int i = 0; i < 3; ++i) {
        if (b.existed[i]) rename(backup_of(b.file[i]).c_str(), b.file[i].c_str());
        else unlink(b.file[i].c_str());
    }
}

bool pause_all() {
    static constexpr const char *kMessages[] = {"%s(%d) win network error:%x", "win network error: failed to pause nmb",
                                                "win network error: failed to pause winbind"};
    for (int i = 0; i < 3; ++i) {
        if (service_pause(kServices[i], kReason) == 0) continue;
        if (i == 0) syslog(LOG_ERR, kMessages[0], kVelmSourceName, __LINE__, VLIBCErrGet());
        else VELM_LOG(LOG_ERR, "%s" VELM_ERR_FMT, kMessages[i], VELM_ERR_ARGS);
        return false;
    }
    return true;
}

bool resume_all(const char *const messages[3]) {
    bool ok = true;
    for (int i = 0; i < 3; ++i)
        if (service_resume(kServices[i], kReason) != 0) {
            VELM_LOG(LOG_ERR, "%s" VELM_ERR_FMT, messages[i], VELM_ERR_ARGS);
            ok = false;
        }
    return ok;
}

constexpr const char *kRestoreResume[] = {"Resume samba failed", "Resume nmb failed", "Resume winbind failed"};
constexpr const char *kResume[] = {"Resume samba fail", "Resume nmb fail", "Resume winbind fail"};

// A file as it was before the membership changed it (the name-service
// switch, the FTP chroot list); a failed change puts it back byte for byte,
// so that domain accounts resolve and are confined exactly as the restored
// smb.conf says they should.
struct SavedFile {
    explicit SavedFile(const char *file) : path(file) {}
    const char *path;
    bool saved = false;
    bool existed = false;
    std::string text;

    // Only a missing file counts as "made by the change": one that exists
    // but cannot be read is left alone by restore(), never removed.
    void save() {
        existed = read_text(path, text);
        saved = existed || errno == ENOENT;
        if (!saved) VELM_LOG(LOG_ERR, "Failed to read %s, it will not be put back", path);
    }
    void restore() const {
        if (!saved) return;
        if (!existed) {
            unlink(path);  // the copy the change made
            return;
        }
        velm::Rewrite::Options o;
        o.source = kVelmSourceName;
        if (velm::Rewrite::replace(path, text, velm::Rewrite::Missing::DefaultOwner, o) != 0)
            VELM_LOG(LOG_ERR, "Failed to restore %s" VELM_ERR_FMT, path, VELM_ERR_ARGS);
    }
};

// The membership setting as it was, with winbindd to match it again.
struct SavedJoinedSetting {
    bool changed = false;
    bool had = false;
    std::string value;

    void save() {
        char buf[256] = "";
        had = VLIBCFileGetKeyValue(kSettings, kKey, buf, sizeof buf, 0) > 0;
        value = buf;
    }
    void restore() const {
        if (!changed) return;
        if (VELMWinDomainJoinedSet(had && strcasecmp(value.c_str(), "yes") == 0 ? 1 : 0) != 0)
            VELM_LOG(LOG_ERR, "Failed to restore domain info." VELM_ERR_FMT, VELM_ERR_ARGS);
        if (had && (value == "yes" || value == "no")) return;
        if (had) {
            VLIBCConfInfoSetKeyValue(kKey, value.c_str());
        } else if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) == 0) {
            VLIBCFileRemoveKey(kSettings, kKey);
            VLIBCFileUnlock(VLIBC_LOCK_VELMINFO);
        }
    }
    static constexpr char kSettings[] = "/etc/velminfo.conf";
    static constexpr char kKey[] = "domainjoined";
};

struct Run {
    Join j;
    Backup backup;
    SavedFile nss{VELM_NSSWITCH_CONF};
    SavedFile ftp_chroot{VELM_FTP_CHROOT_CONF};
    SavedJoinedSetting joined;
    bool paused = false;

    // Puts back everything the change made before the failing step, then
    // lets the services run again on the restored configuration.
    int fail(const char *state) {
        if (state) VELMWinState1Set(kStep, state);
        syslog(LOG_ERR, "%s(%d), Restore", kVelmSourceName, __LINE__);
        restore_files(backup);
        nss.restore();
        ftp_chroot.restore();
        joined.restore();
        if (paused) resume_all(kRestoreResume);
        paused = false;
        return -1;
    }
    bool switch_nss(int flag) {
        nss.save();
        return VELMWinNssSwitchSet(flag) == 0;
    }
    void set_joined(int flag) {
        joined.save();
        joined.changed = true;
        if (VELMWinDomainJoinedSet(flag) != 0)
            VELM_LOG(LOG_ERR, "Failed to save domain info." VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    bool pause() {
        if (j.no_service_control) return true;
        paused = true;  // a partial pause is resumed by the restore
        return pause_all();
    }
};

// A workgroup name holds none of the characters that the file-sharing
// configuration or a NetBIOS name cannot carry.
bool is_workgroup_name(const std::string &name) {
    return !name.empty() && name.find_first_of(";=\"><*+:\\|?,[]/\r\n") == std::string::npos;
}

// The account without a leading "DOMAIN\" and anything from '@' on.
std::string account_name(const char *account) {
    std::string a(account);
    if (size_t slash = a.rfind('\\'); slash != std::string::npos) a.erase(0, slash + 1);
    if (size_t at = a.find('@'); at != std::string::npos) a.erase(at);
    return a;
}

// The port test: 445/tcp of the domain controller the tools last used.
bool dc_port_reachable(const char *server_key, const char *time_key) {
    char dc[256] = "";
    if (VELMWinDomainInfoIsFresh(server_key, time_key, dc, sizeof dc) != 1) return true;
    if (VELMNetIsConnected(dc, 445, 5) == 1) return true;
    VELM_LOG(LOG_ERR, "445/tcp for DC [%s] is unreachable. Please check your network or firewall settings.", dc);
    return false;
}

bool ads_road(Run &run) {
    Join &j = run.j;
    VELM_LOG(LOG_INFO, "specify domain name=%s", j.name.c_str());
    VELM_LOG(LOG_INFO, "Use ads join");
    if (j.netbios.empty() && j.name.find('.') == std::string::npos) j.netbios = j.name;
    if (!j.fqdn.empty()) {
        VELM_LOG(LOG_INFO, "ads join: use FQDN=%s", j.fqdn.c_str());
    } else if (get_realm(j)) {
        VELM_LOG(LOG_INFO, "ads join: get FQDN=%s", j.fqdn.c_str());
    } else if (j.name.find('.') != std::string::npos) {
        j.fqdn = j.name;
    } else {
        syslog(LOG_ERR, "%s(%d) ads get FQDN name fail", kVelmSourceName, __LINE__);
        return false;
    }
    VELMWinISearchLDAP(j.fqdn.c_str());
    char kdc[8196] = "";
    if (VELMWinIGetKDCIP(kdc, sizeof kdc) == 1 && is_line_text(kdc)) {
        j.kdcs = kdc;
        VELM_LOG(LOG_INFO, "ads join: get dc ip=%s", kdc);
    } else {
        VELM_LOG(LOG_ERR, "ads join: dc ip failed");
    }
    if (!j.netbios.empty()) {
        VELM_LOG(LOG_INFO, "ads join: use domain netbios name=%s", j.netbios.c_str());
    } else if (query_netbios(j.dcs, j.netbios) || query_netbios(j.kdcs, j.netbios) || query_netbios(j.fqdn, j.netbios)) {
        VELM_LOG(LOG_INFO, "ads join: get domain netbios name=%s", j.netbios.c_str());
    } else {
        VELM_LOG(LOG_ERR, "ads join: query netbios name failed");
        return false;
    }
    if (same_as_host(j.netbios)) {
        VELMWinState1Set("WINIAdsJoin", "Invalid workgroup name.");
        return false;
    }
    if (dns_host_conflict(j.fqdn))
        VELM_LOG(LOG_ERR, "DNS server exist [%s] record, but it seems like an another client", j.fqdn.c_str());
    if (!krb5_login(j, !j.dcs.empty())) {
        if (j.dcs.find('*') == std::string::npos) {
            VELM_LOG(LOG_ERR, "krb5 login with ip failed");
            return false;
        }
        if (!krb5_login(j, false)) {
            VELM_LOG(LOG_ERR, "krb5 login without ip failed");
            return false;
        }
    }
    // Without LDAP signing first; a domain that demands it gets a signed join.
    return (join_command(j, true, false) && modify_global(j, Road::Ads, false)) ||
           (join_command(j, true, true) && modify_global(j, Road::Ads, true));
}

bool rpc_road(Run &run) {
    Join &j = run.j;
    VELM_LOG(LOG_INFO, "Use rpc join");
    std::string netbios = j.netbios;
    if (!netbios.empty()) {
        VELM_LOG(LOG_INFO, "rpc join: use NetBios name=%s", netbios.c_str());
    } else if (query_netbios(j.dcs, netbios)) {
        VELM_LOG(LOG_INFO, "rpc join: get domain netbios name=%s", netbios.c_str());
    } else if (j.name.find('.') == std::string::npos) {
        netbios = j.name;
    } else if (query_netbios(j.kdcs, netbios) || query_netbios(j.fqdn.empty() ? j.name : j.fqdn, netbios)) {
        VELM_LOG(LOG_INFO, "rpc join: get domain netbios name=%s", netbios.c_str());
    } else {
        VELM_LOG(LOG_ERR, "rpc join: query netbios name failed");
        return false;
    }
    j.netbios = netbios;
    if (same_as_host(j.netbios)) {
        VELMWinState1Set("WININt4Join", "Invalid workgroup name.");
        return false;
    }
    if (!run_domain_tool_to_file({VELM_WIN_NET, "lookup", "dc", j.name}, VELM_WIN_PDC_IP_FILE))
        (void)run_domain_tool_to_file({VELM_WIN_NET, "lookup", "pdc", j.name}, VELM_WIN_PDC_IP_FILE);  // read as it is
    if (!join_command(j, false, false)) {
        syslog(LOG_ERR, "%s(%d) rpc join failed\n", kVelmSourceName, __LINE__);
        return false;
    }
    if (!modify_global(j, Road::Rpc, false)) {
        syslog(LOG_ERR, "%s(%d) modify configuration failed\n", kVelmSourceName, __LINE__);
        VELMWinState1Set("WININt4Join", "Error System.");
        return false;
    }
    dc_port_reachable("rpc:desthost", "rpc:mtime");  // only logged for an RPC membership
    return true;
}

// Diagnostics of the domain controllers, recorded in the background.
void start_dc_test(const Join &j) {
    int forked = VLIBCProcForkNoWaitChild();
    if (forked != 0) return;
    run_domain_tool({VELM_WIN_DCTEST, j.netbios, j.fqdn});
    _exit(0);
}

// Ends a running list refresh: its whole process group.
void stop_refresh(const char *pid_path) {
    pid_t pid = live_pid_file(pid_path);
    if (pid > 1) {
        pid_t group = getpgid(pid);
        if (group > 1 && group != getpgrp()) kill(-group, SIGTERM);
        else kill(pid, SIGTERM);
        for (int i = 0; i < 50 && VLIBCProcPidIsAlive(pid); ++i) velm::platform::sleep_milliseconds(100);
    }
    unlink(pid_path);
}

void after_join(const Join &j) {
    if (VELMWinSetWbinfoAuthUser(j.netbios.c_str(), j.account.c_str(), j.password.c_str()) != 0)
        VELM_LOG(LOG_ERR, "Failed to store the join account" VELM_ERR_FMT, VELM_ERR_ARGS);
    stop_refresh(VELM_WIN_USER_PID);
    stop_refresh(VELM_WIN_GROUP_PID);
    unlink(VELM_WIN_DOMAIN_LIST);
    velm::UniqueDir d(opendir(VELM_WIN_PRIVATE_DIR));
    for (struct dirent *e; d && (e = readdir(d.get()));)
        if (std::strncmp(e->d_name, ".db.domain_user", 15) == 0 || std::strncmp(e->d_name, ".db.domain_group", 16) == 0)
            unlinkat(dirfd(d.get()), e->d_name, 0);
    bool ready = false;
    for (int i = 0; i < 10 && !ready; ++i) {
        ready = VLIBCProcIsProcAlive("winbindd") == 1 && VELMWinTrustDomainListUpdate() == 0;
        if (!ready) velm::platform::sleep_seconds(1);
    }
    if (!ready) VELM_LOG(LOG_ERR, "waitting winbindd start error");
    int forked = VLIBCProcForkNoWaitChild();
    if (forked < 0) {
        VELM_LOG(LOG_ERR, "fork process to get domain user/group info fail");
        return;
    }
    if (forked > 0) return;
    if (VLIBWinsRefreshUser(nullptr) != 0) VELM_LOG(LOG_ERR, "VLIBWinsRefreshUser Fail" VELM_ERR_FMT, VELM_ERR_ARGS);
    if (VLIBWinsRefreshGroup(nullptr) != 0) VELM_LOG(LOG_ERR, "VLIBWinsRefreshGroup Fail" VELM_ERR_FMT, VELM_ERR_ARGS);
    _exit(0);
}

void announce(const char *event, const std::string &domain) {
    VLIB_PLUGIN *plugin = nullptr;
    if (VLIBPluginInit("dirsvs", event, &plugin) != 0) return;
    VLIBPluginSetArg(plugin, "TYPE", "domain");
    VLIBPluginSetArg(plugin, "DOMAIN", domain.c_str());
    VLIBPluginSetArgInt(plugin, "RESULT", 0);
    VLIBPluginAction(VLIB_PLUGIN_ACTION_POST, plugin);
    VLIBPluginExit(plugin);
}

}  // namespace

extern "C" int VELMWinJoin1(const WIN_JOIN_INFO *pInfo) {
    VELMWinState1Set(kStep, "start");
    if (!pInfo) {
        syslog(LOG_ERR, "%s(%d) bad parameters", kVelmSourceName, __LINE__);
        VELMWinState1Set(kStep, "Error System.");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    char old_name[256] = "", old_sid[256] = "";
    int was_joined = 0;
    if (WINIQuery1(old_name, sizeof old_name, &was_joined, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to get domain info.");
        return -1;
    }
    if (was_joined) VELMWinDomSidGet(old_sid, sizeof old_sid);

    // A leave may come without account and password; a join needs them.
    const bool given = pInfo->szName && *pInfo->szName && pInfo->szAccount && pInfo->szPassword &&
                       (!pInfo->blJoin || *pInfo->szAccount);
    // One line each, and none may begin with '-': the values become arguments
    // of net, kinit and the domain helpers, where they would read as options.
    const auto plain = [](const char *text) { return is_line_text(text) && text[0] != '-'; };
    const bool one_line = given && plain(pInfo->szName) && plain(pInfo->szAccount) && plain(pInfo->szDCs) &&
                          plain(pInfo->szFQDN) && plain(pInfo->szNetBIOS);
    // What becomes a value in smb.conf or smb.ads must not end in the line
    // continuation (a leaving workgroup name is checked as a name below).
    const bool conf_values = one_line && is_conf_value(pInfo->szDCs) && is_conf_value(pInfo->szFQDN) &&
                             is_conf_value(pInfo->szNetBIOS) && (pInfo->blJoin != 1 || is_conf_value(pInfo->szName));
    if (!conf_values) {
        syslog(LOG_ERR, "%s(%d) bad parameters", kVelmSourceName, __LINE__);
        VELMWinState1Set(kStep, "Error System.");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    Run run;
    Join &j = run.j;
    j.join = pInfo->blJoin == 1;
    j.no_service_control = pInfo->blNoServiceControl == 1;
    j.name = upper(pInfo->szName);
    j.fqdn = upper(pInfo->szFQDN);
    j.netbios = upper(pInfo->szNetBIOS);
    if (j.name.empty() || (*pInfo->szFQDN && j.fqdn.empty()) || (*pInfo->szNetBIOS && j.netbios.empty())) {
        syslog(LOG_ERR, "%s(%d) VLIBCUnicodeUTF8StrUpper error:%x\n", kVelmSourceName, __LINE__, VLIBCErrGet());
        VELMWinState1Set(kStep, "Error System.");
        return -1;
    }
    j.account = account_name(pInfo->szAccount);
    j.password = pInfo->szPassword;
    j.dcs = pInfo->szDCs;
    if (j.join && j.account.empty()) {
        VELM_LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", "NULL != szUser", 0);
        VELM_LOG(LOG_ERR, "Get user name fail");
        VELMWinState1Set(kStep, "Error System.");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (!j.join && !is_workgroup_name(j.name)) {
        syslog(LOG_ERR, "%s(%d) bad parameters\n", kVelmSourceName, __LINE__);
        VELMWinState1Set(kStep, "Invalid workgroup name.");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (!save_files(run.backup)) {
        syslog(LOG_ERR, "%s(%d) backup files failed\n", kVelmSourceName, __LINE__);
        return run.fail("Error System.");
    }

    if (!j.join) {
        if (!run.pause()) return run.fail("Error System.");
        if (!run.switch_nss(0)) {
            syslog(LOG_ERR, "%s(%d) modify nsswitch failed", kVelmSourceName, __LINE__);
            return run.fail("Error System.");
        }
        if (!modify_global(j, Road::Leave, false)) {
            syslog(LOG_ERR, "%s(%d) modify smb failed:%x", kVelmSourceName, __LINE__, VLIBCErrGet());
            return run.fail("Error System.");
        }
        run.ftp_chroot.save();
        if (VELMFTPDeleteAllChrootDomainUser() != 0)
            syslog(LOG_ERR, "%s(%d) Failed to call VELMFTPDeleteAllChrootDomainUser():%x", kVelmSourceName, __LINE__,
                   VLIBCErrGet());
    } else {
        bool joined = ads_road(run);
        if (joined && !dc_port_reachable("ads:dc_name", "ads:mtime")) {
            VELMWinState1Set(kStep, "445/tcp is unreachable for DC. Please check the network and firewall settings.");
            return run.fail(nullptr);
        }
        if (!joined && !rpc_road(run)) {
            start_dc_test(j);
            return run.fail(nullptr);
        }
        if (!run.pause()) {
            syslog(LOG_ERR, "%s(%d) stop samba service failed\n", kVelmSourceName, __LINE__);
            return run.fail("Error System.");
        }
        velm::platform::sleep_seconds(1);
        if (!run.switch_nss(1)) {
            syslog(LOG_ERR, "%s(%d) modify nsswitch failed\n", kVelmSourceName, __LINE__);
            return run.fail("Error System.");
        }
    }
    run.set_joined(j.join ? 1 : 0);
    if (run.paused) {
        run.paused = false;
        if (!resume_all(kResume)) {
            syslog(LOG_ERR, "%s(%d) VelmWinNetwork fail", kVelmSourceName, __LINE__);
            run.paused = true;
            return run.fail("Error System.");
        }
    }
    if (j.join) after_join(j);

    unlink(VELM_WIN_NO_DC_MARKER);
    char new_name[256] = "", new_sid[256] = "";
    int joined_now = 0;
    WINIQuery1(new_name, sizeof new_name, &joined_now, nullptr);
    if (joined_now) VELMWinDomSidGet(new_sid, sizeof new_sid);
    const bool changed = *old_sid && *new_sid ? std::strcmp(old_sid, new_sid) != 0
                                               : VLIBCUnicodeUTF8StrCaseCmp(old_name, new_name) != 0;
    if (was_joined && (!joined_now || changed)) announce("dirsvs_leave", old_name);
    if (joined_now) announce("dirsvs_join", new_name);
    VELMWinState1Set(kStep, "success");
    return 0;
}
