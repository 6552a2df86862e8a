// The registry writer, the restart of what depends on the registry, and the
// backup and restore of the registry around a change.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/services/firewall.h"
#include "velm/services/netservice.h"

// Changes a service's entry in the registry, sets its router rule, restarts what depends on them,
// and keeps copies of the live paths around such a change. VELMServiceConfSectionSet checks the
// request and the ports before it touches anything, then goes through file, firewall, router and
// restart in that order. It undoes no more than a file it created itself, so a caller who wants
// full rollback calls VELMServiceConfBackup first, then VELMServiceConfRestore on failure or
// VELMServiceConfBackupRemove on success. These three find the copies by process id, so they must
// run in the same process with the same targets and file kind.
VELM_SOURCE_NAME("service_conf");

using namespace velm::service;

namespace {

constexpr int kTextSize = 4096;
// Compared with the router tool's whole first output line, so it must match the tool's wording
// exactly; the tool's exit status alone does not fail a rule.
constexpr char kExceedAnswer[] = "Exceed max router rule";

// Follows symbolic links, so a link whose target is gone counts as absent.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Uses lstat, so a symbolic link is refused even when it leads to a file or directory; backup and
// restore work on real files and directories.
bool is_file_or_dir(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
}

std::string quoted(const std::string &value) { return "\"" + value + "\""; }

// Writes the section's keys; false when a write failed.
bool write_section(const std::string &path, const VELM_SERVICE_CONF_REQ &req, const VELM_SERVICE_CONF_SECTION &sec,
                   const std::string &dst, const std::string &src) {
    // An empty result is fine here and means that the section is new; a null one means that the
    // read failed, and then nothing may be written.
    auto old = section_pairs(path.c_str(), req.szSectionName);
    if (!old) {
        VELM_LOG(LOG_ERR, "failed to get section(%s) from %s", req.szSectionName, path.c_str());
        return false;
    }
    velm::SzHashOwner hash(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR));
    if (!hash) return false;
    // The hash starts from the keys already in the section, so keys unknown to this code are
    // carried along. The pairs below then replace those they share a name with, and a pair that is
    // not given leaves the old value in place.
    for (const auto &[key, value] : *old) {
        if (VLIBCSzHashSetValue(hash.addr(), key.c_str(), quoted(value).c_str()) < 0) return false;
    }
    struct Pair {
        const char *key;
        std::string value;
        bool given;
    };
    // The text keys are joined in the form the reader splits: section "app" and key "desc" give
    // "app:desc". They are given when both halves are non-empty, because the reader refuses a
    // value such as "app:".
    const Pair pairs[] = {
        {"port_forward", sec.portForward ? "yes" : "no", true},
        {"desc", sec.szDesc, true},
        {"desc_key", std::string(sec.szDescSection) + ":" + sec.szDescKey, sec.szDescSection[0] && sec.szDescKey[0]},
        {"title", sec.szTitle, true},
        {"title_key", std::string(sec.szTitleSection) + ":" + sec.szTitleKey, sec.szTitleSection[0] && sec.szTitleKey[0]},
        {"dst.ports", dst, true},
        {"src.ports", src, !src.empty()},
    };
    for (const Pair &p : pairs) {
        if (!p.given) continue;
        if (VLIBCSzHashSetValue(hash.addr(), p.key, quoted(p.value).c_str()) < 0) {
            VELM_LOG(LOG_ERR, "Failed ot set %s into Hash", p.key);
            return false;
        }
    }
    // For other operations the work ends here: the values have been assembled as a check, and the
    // hash is dropped without changing the section.
    if (req.operation != VELM_SERVICE_CONF_OP_WRITE) return true;
    // A write the core refuses (a line break in a value) must fail the
    // change: the router rule would otherwise point at a service that the
    // registry never got.
    int r = old->empty() ? VLIBCFileAddSection(path.c_str(), req.szSectionName, hash.get(), nullptr)
                         : VLIBCFileSetSection(path.c_str(), req.szSectionName, nullptr, hash.get(), nullptr);
    if (r < 0) {
        VELM_LOG(LOG_ERR, "Failed to write section %s into %s" VELM_ERR_FMT, req.szSectionName, path.c_str(),
                 VELM_ERR_ARGS);
        return false;
    }
    return true;
}

// The ports come by value because the loop rewrites them for the router tool, which gets
// "5000-5010" where the registry text has "5000:5010". The caller's text keeps its colons.
bool set_router_rule(const VELM_SERVICE_CONF_REQ &req, std::string ports, const std::string &protocols) {
    for (char &c : ports) {
        if (c == ':') c = '-';
    }
    velm::RunResult r = velm::run_program(
        {kRouterTool, "--set", req.szSectionName, ports, protocols,
         (req.restartFlags & VELM_SERVICE_CONF_RESTART_ROUTER) ? "yes" : "no"},
        // Its answer is the first line; the tool finishes its own work (one
        // that keeps printing ends on its next write).
        velm::RunOptions().with_first_line(1023, velm::RunOptions::AfterLine::Wait));
    // A negative status without a signal is treated as a tool that did not run. One ended by a
    // signal goes on to the checks below and is judged by what it printed.
    if (r.status < 0 && r.signal == 0) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "popen failed (%s)" VELM_ERR_FMT, kRouterTool, VELM_ERR_ARGS);
        return false;
    }
    // A non-zero exit is logged but does not decide the result; the first line of the answer does.
    if (r.status != 0) VELM_LOG(LOG_ERR, "pclose fail (%s)" VELM_ERR_FMT, kRouterTool, VELM_ERR_ARGS);
    // Silence counts as failure, since without an answer there is no telling whether the rule was
    // accepted.
    if (r.out.empty()) {
        VLIBC_ERR_SET(VELMERR_READ);
        VELM_LOG(LOG_ERR, "get line failed: %m" VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    // Without a line break find returns npos, and substr then takes the whole output as the first
    // line.
    std::string first = r.out.substr(0, r.out.find('\n'));
    if (first == kExceedAnswer) {
        VLIBC_ERR_SET(VELMERR_OPERATION);
        VELM_LOG(LOG_ERR, "Exceed max router rules!" VELM_ERR_FMT, VELM_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VELMServiceConfServRestart(int restartFlags) {
    if (restartFlags < 1 || restartFlags > 31) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The firewall goes first, and its failure returns before the router tool or the relay is
    // touched.
    if ((restartFlags & VELM_SERVICE_CONF_RESTART_FIREWALL) && VELMFirewallReload() != 0) return -1;
    if (restartFlags & VELM_SERVICE_CONF_RESTART_ROUTER) {
        velm::RunResult r = velm::run_program({kRouterTool, "--hup"});
        if (!r.ok()) {
            VLIBC_ERR_SET(VELMERR_EXEC);
            VELM_LOG(LOG_ERR, "%s failed!" VELM_ERR_FMT, "/usr/velm/sbin/velmroutertool --hup", VELM_ERR_ARGS);
            return -1;
        }
    }
    // The relay is reloaded once, after both reloads have succeeded, even when both flags are set.
    // Its result is not checked. Flags that hold neither bit pass the range check, do nothing and
    // return 0.
    if (restartFlags & (VELM_SERVICE_CONF_RESTART_FIREWALL | VELM_SERVICE_CONF_RESTART_ROUTER)) {
        VLIBNetService(VLIB_NET_DAEMON_RELAY, VLIB_NET_SERVICE_RELOAD, nullptr);
    }
    return 0;
}

extern "C" int VELMServiceConfSectionSet(const VELM_SERVICE_CONF_REQ *pReq, const VELM_SERVICE_CONF_SECTION *pSection) {
    if (!pReq || !pSection) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const VELM_SERVICE_CONF_REQ &req = *pReq;
    // The file name is joined to a directory and the section name must be
    // one the reader accepts, or the write would land elsewhere or be lost.
    if (req.action < 1 || req.action > 2 || req.restartFlags < 1 || req.restartFlags > 31 || req.operation < 1 ||
        req.operation > 3 || req.targets < 1 || req.targets > 31 || req.fileKind < 1 || req.fileKind > 3 ||
        !velm::safe_name(std::string_view(req.szFileName, strnlen(req.szFileName, sizeof(req.szFileName)))) ||
        !valid_section_name(std::string_view(req.szSectionName, strnlen(req.szSectionName, sizeof(req.szSectionName)))) ||
        !pSection->pDstPorts || !pSection->szName[0] || !pSection->szTitle[0] || !pSection->szDesc[0]) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // These two texts are used three times below: joined for the registry file, and separately for
    // the conflict check and the router rule.
    char ports[kTextSize], protocols[64];
    if (VELMServiceConfPortsToStr(pSection->pDstPorts, ports, sizeof(ports), protocols, sizeof(protocols)) != 0) {
        VELM_LOG(LOG_ERR, "Port to Str fail!" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // Ports "80,443" and protocols "tcp" become "80,443/tcp", the value stored under dst.ports;
    // src.ports is built the same way.
    const std::string dst = std::string(ports) + "/" + protocols;
    // Stays empty when the section has no source ports, which tells write_section not to set
    // src.ports.
    std::string src;
    if (pSection->pSrcPorts) {
        char sports[kTextSize], sprotocols[64];
        if (VELMServiceConfPortsToStr(pSection->pSrcPorts, sports, sizeof(sports), sprotocols, sizeof(sprotocols)) != 0) {
            VELM_LOG(LOG_ERR, "Port to Str fail!" VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        src = std::string(sports) + "/" + sprotocols;
    }

    VELM_SERVICE_CONF_PORT *conflicts = nullptr;
    // The check runs before the first write, so a conflict leaves file and router as they were.
    // The list of conflicts is not needed, just the sign of the result: negative for a failed
    // check, positive for a conflict.
    int conflict = VELMServiceIsPortConflict(req.szSectionName, ports, protocols, req.targets, &conflicts);
    VELMServiceConfPortFree(conflicts);
    if (conflict < 0) return -1;
    if (conflict > 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Port conflict with existing ports! (port: %s)" VELM_ERR_FMT, ports, VELM_ERR_ARGS);
        return -1;
    }

    std::string created;  // the registry file this change made, if any
    // Removes the registry file if this call created it. A section rewritten in a file that was
    // there before stays rewritten; undoing that takes a backup made by the caller beforehand.
    auto fail = [&created]() {
        if (!created.empty()) unlink(created.c_str());
        return -1;
    };
    if (req.targets & VELM_SERVICE_CONF_TARGET_FILE) {
        const std::string dir = req.fileKind == VELM_SERVICE_CONF_KIND_PKG ? VELM_SERVICE_CONF_PKG_DIR
                                                                           : VELM_SERVICE_CONF_SYS_DIR;
        const std::string path = dir + "/" + req.szFileName;
        // The file has to exist before write_section, which reads the old section first and fails
        // when it cannot. mkdir -p also succeeds when the directory is already there.
        if (!exists(path)) {
            if (!velm::run_program({"/bin/mkdir", "-p", dir}).ok()) {
                VELM_LOG(LOG_ERR, "%s failed.(errno:%d/%m)", "/bin/mkdir", errno);
                return VLIBC_FAIL(VELMERR_EXEC);
            }
            if (VLIBCFileTouch(path.c_str()) != 0) {
                VELM_LOG(LOG_ERR, "Failed to touch %s", path.c_str());
                return -1;
            }
            // Recorded after the touch succeeded and just for a path that was absent before, so
            // fail() cannot delete a registry file that other services already use.
            created = path;
        }
        if (!write_section(path, req, *pSection, dst, src)) return fail();
    }
    if ((req.targets & VELM_SERVICE_CONF_TARGET_FIREWALL) && VELMFirewallServCheckExist(req.szSectionName) < 0) {
        return fail();
    }
    // The router rule is the last step that can fail the change. Nothing after it calls fail(), so
    // no path has to take back a rule that was set; a new step that can fail belongs above this
    // line.
    if ((req.targets & VELM_SERVICE_CONF_TARGET_ROUTER) && !set_router_rule(req, ports, protocols)) return fail();
    // By now the change is in place, so a failed restart is logged and the call still returns 0. A
    // caller cannot learn of it from the return value.
    if (req.action == VELM_SERVICE_CONF_ACTION_RESTART && VELMServiceConfServRestart(req.restartFlags) != 0) {
        VELM_LOG(LOG_ERR, "Restart service fail" VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    return 0;
}

namespace {

// The live paths a request selects; false for a refused selection.
bool selected_paths(const VELM_SERVICE_CONF_REQ *req, std::vector<std::string> *paths) {
    // At least one of the low four target bits must be set: targets 16 passes the range check of
    // VELMServiceConfSectionSet but is refused here. The null test comes first because the rest
    // reads through req.
    if (!req || !(req->targets & 0xF) || ((req->targets & VELM_SERVICE_CONF_TARGET_FILE) && req->fileKind == 0)) {
        return false;
    }
    // The file target selects the whole registry directory, not the one file named in the request,
    // so a restore also takes back changes made to its other files since the backup.
    if (req->targets & VELM_SERVICE_CONF_TARGET_FILE) {
        if (req->fileKind == VELM_SERVICE_CONF_KIND_SYS) paths->push_back(VELM_SERVICE_CONF_SYS_DIR);
        if (req->fileKind == VELM_SERVICE_CONF_KIND_PKG) paths->push_back(VELM_SERVICE_CONF_PKG_DIR);
    }
    if (req->targets & VELM_SERVICE_CONF_TARGET_FIREWALL) paths->push_back(VELM_FW_RULES_DIR);
    if (req->targets & VELM_SERVICE_CONF_TARGET_ROUTER) paths->push_back(kRouterRuleFile);
    return true;
}

// For process 123 the path "/a/b" gives "/a/b.tmp.123". The copy sits beside the original, and the
// process id keeps processes from overwriting each other's copies.
std::string backup_of(const std::string &path) { return path + ".tmp." + std::to_string(getpid()); }

// rm -rf also succeeds when the path does not exist, so callers need not check first.
bool remove_tree(const std::string &path) { return velm::run_program({"/bin/rm", "-rf", path}).ok(); }

}  // namespace

extern "C" int VELMServiceConfBackup(const VELM_SERVICE_CONF_REQ *pReq) {
    std::vector<std::string> paths;
    if (!selected_paths(pReq, &paths)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::vector<std::string> made;
    for (const std::string &path : paths) {
        const std::string backup = backup_of(path);
        // A leftover copy must go first: cp -r onto an existing directory would put the new copy
        // inside it instead of replacing it.
        bool ok = remove_tree(backup);
        if (ok && !is_file_or_dir(path)) {
            VLIBC_ERR_SET(VELMERR_SERVICE_SOURCE_PATH);
            VELM_LOG(LOG_ERR, "Source path is not valid (src path: %s)" VELM_ERR_FMT, path.c_str(), VELM_ERR_ARGS);
            ok = false;
        } else if (ok && !velm::run_program({"/bin/cp", "-rf", path, backup}).ok()) {
            VLIBC_ERR_SET(VELMERR_EXEC);
            ok = false;
        }
        if (!ok) {
            // Copies of the earlier paths are dropped, so a failed backup does not leave them
            // behind for a later restore to pick up.
            for (const std::string &b : made) remove_tree(b);
            return -1;
        }
        made.push_back(backup);
    }
    return 0;
}

extern "C" int VELMServiceConfRestore(const VELM_SERVICE_CONF_REQ *pReq) {
    std::vector<std::string> paths;
    if (!selected_paths(pReq, &paths)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Paths are restored one at a time and the first failure ends the loop: if the second of two
    // has no backup, the first is already back in its old state while the second stays live.
    for (const std::string &path : paths) {
        const std::string backup = backup_of(path);
        // Without its backup the live path is all there is: keep it.
        if (!is_file_or_dir(backup)) {
            VLIBC_ERR_SET(VELMERR_NOT_EXIST);
            VELM_LOG(LOG_ERR, "Failed to mv -f %s %s" VELM_ERR_FMT, backup.c_str(), path.c_str(), VELM_ERR_ARGS);
            return -1;
        }
        // The live path has to be gone before the move, since mv onto an existing directory would
        // place the backup inside it.
        if (!remove_tree(path)) {
            VLIBC_ERR_SET(VELMERR_EXEC);
            VELM_LOG(LOG_ERR, "Failed to rm -rf %s" VELM_ERR_FMT, path.c_str(), VELM_ERR_ARGS);
            return -1;
        }
        // The move uses up the backup, so a second restore finds none and returns -1, while
        // VELMServiceConfBackupRemove simply skips it.
        if (!velm::run_program({"/bin/mv", "-f", backup, path}).ok()) {
            VLIBC_ERR_SET(VELMERR_EXEC);
            VELM_LOG(LOG_ERR, "Failed to mv -f %s %s" VELM_ERR_FMT, backup.c_str(), path.c_str(), VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}

extern "C" int VELMServiceConfBackupRemove(const VELM_SERVICE_CONF_REQ *pReq) {
    std::vector<std::string> paths;
    if (!selected_paths(pReq, &paths)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int result = 0;
    for (const std::string &path : paths) {
        const std::string backup = backup_of(path);
        // A missing copy is no error, which lets this run after a restore or when no backup was
        // made.
        if (!is_file_or_dir(backup)) continue;
        if (!remove_tree(backup)) {
            VLIBC_ERR_SET(VELMERR_EXEC);
            VELM_LOG(LOG_ERR, "Failed to rm -rf %s" VELM_ERR_FMT, backup.c_str(), VELM_ERR_ARGS);
            // The loop goes on after a failure so that the remaining copies are still removed; the
            // call returns -1 if one of them could not be.
            result = -1;
        }
    }
    return result;
}
