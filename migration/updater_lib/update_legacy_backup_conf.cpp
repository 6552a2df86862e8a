/*
 * Converts up to three per-kind backup files into numbered repo_ and task_ sections appended to
 * velmbackup.conf, with each task's last result going to backup.last. For every old section,
 * convert_kind reads the pairs, derives repository and task keys, and either joins the task to a
 * matching repository or adds a new one. UpdateLegacyBackupConf collects all new text in memory,
 * moves each converted source file aside, then writes both outputs. If a write fails, it restores
 * the earlier texts and moves the sources back. Only after both writes succeed are schedules
 * pointed at the new task numbers.
 */
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "legacy_backup.h"
#include "sched_step_helpers.h"
#include "step_helpers.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/migration.h"
#include "velm/scheduler/task.h"
#include "velm/services/net.h"

VELM_SOURCE_NAME("updater_lib");

using namespace velm::migration;
using velm::migration::legacy::escape_quote;

namespace {

constexpr char kBackupConf[] = "/usr/velm/etc/velmbackup.conf";
constexpr char kBackupLast[] = "/usr/velm/etc/backup.last";
constexpr char kOldConfDir[] = "/usr/velm/etc/velmbackup/";

// Selects which old keys are required, how a result is decoded and which keys identify a
// repository.
enum class Which { Local, Network, S3 };

struct Kind {
    Which which;
    const char *name;
    const char *file;
};

// The order matters for numbering: pending follows this table, so in one run Local repositories
// and tasks get lower numbers than Network ones, and those lower than S3 ones.
constexpr Kind kKinds[] = {
    {Which::Local, "Local", kLocalBkpConf},
    {Which::Network, "Network", kNetBkpConf},
    {Which::S3, "Amazon S3", kS3BkpConf},
};

// An old section's pairs.
using Old = std::map<std::string, std::string>;

// New pairs in the order they are written.
class Pairs {
public:
    // Null when the key is absent. The pointer holds until a set adds a new key, which may
    // reallocate the vector; overwriting an existing key changes the string in place.
    const std::string *get(const std::string &key) const {
        for (const auto &[k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    // A repeated key keeps its first position and takes the new value, so no key is written twice
    // in a section.
    void set(const std::string &key, std::string value) {
        for (auto &[k, v] : items_)
            if (k == key) {
                v = std::move(value);
                return;
            }
        items_.emplace_back(key, std::move(value));
    }
    bool empty() const { return items_.empty(); }
    void write(std::string &out, const std::string &section) const {
        out += "[" + section + "]\n";
        for (const auto &[k, v] : items_) out += k + "=" + v + "\n";
    }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// Both parts are written under the same task_ number, keys to velmbackup.conf and last to
// backup.last.
struct Task {
    Pairs keys;
    Pairs last;
};

// What one old file converts into.
struct Converted {
    // The position decides the number: index 0 becomes first_repo + 1, so entries must not be
    // reordered or removed once a task has taken its repo_id.
    std::vector<Pairs> repos;
    std::vector<Task> tasks;
};

const std::string *find(const Old &old, const char *key) {
    const auto it = old.find(key);
    return it == old.end() ? nullptr : &it->second;
}

// The fallback stands in only for a missing key; a key with an empty value yields the empty text.
std::string value_or(const Old &old, const char *key, const char *fallback) {
    const std::string *v = find(old, key);
    return v ? *v : fallback;
}

// Stricter than find: a key with an empty value counts as not present.
bool present(const Old &old, const char *key) {
    const std::string *v = find(old, key);
    return v && !v->empty();
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

// Off unless set: a missing key or "0" gives false, and every other value, even an empty one,
// gives true.
const char *flag(const Old &old, const char *key) {
    const std::string *v = find(old, key);
    return !v || *v == "0" ? "false" : "true";
}

// The opposite default of flag: a missing key gives true, and only an explicit "0" turns it off.
const char *flag1(const Old &old, const char *key) {
    const std::string *v = find(old, key);
    return v && *v == "0" ? "false" : "true";
}

// Copies one section into old and leaves out keys starting with # or ;. A section with no other
// keys counts as a failure, so the caller skips it.
bool read_section(const char *file, const char *section, Old &old) {
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    velm::SzListOwner keys(VLIBCSzListAlloc(1024));
    if (!hash || !keys) return false;
    if (VLIBCFileGetSection(file, section, hash.addr()) <= 0) return false;
    if (VLIBCSzHashEnumKey(hash.get(), keys.addr()) < 0) return false;
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        if (key[0] == '#' || key[0] == ';') continue;
        const char *value = VLIBCSzHashGetValue(hash.get(), key);
        old[key] = value ? value : "";
    }
    return !old.empty();
}

std::optional<std::string> host_mac_id() {
    char buf[128];
    if (GetHostnameMacId(buf, sizeof buf) != 0) return std::nullopt;
    return std::string(buf);
}

// The repository keys of one task; false when a required key is missing.
bool repo_keys(Which which, const Old &old, Pairs &repo) {
    switch (which) {
    case Which::Local:
        if (!find(old, "dest_share")) return false;
        repo.set("trans_type", "\"local\"");
        repo.set("remote_share", quoted(*find(old, "dest_share")));
        repo.set("target_type", "\"share\"");
        return true;
    case Which::Network: {
        // Either address will do, but it must be non-empty. That makes remote_addr below non-empty
        // in each accepted task, which shares_repo needs when it compares by that key.
        if (!find(old, "bkp_module") || (!present(old, "bkp_ip") && !present(old, "bkp_server"))) return false;
        // Only an explicit "0" selects rsync_hb; a missing server_type becomes plain rsync with
        // the compatible flag set to true.
        const bool heartbeat = value_or(old, "server_type", "") == "0";
        repo.set("trans_type", heartbeat ? "\"rsync_hb\"" : "\"rsync\"");
        repo.set("remote_rsync_compatible", heartbeat ? "false" : "true");
        const std::string ip = quoted(value_or(old, "bkp_ip", ""));
        repo.set("remote_ip", ip);
        // Without a server name the IP is used for both keys, so remote_addr is filled either way.
        repo.set("remote_addr", present(old, "bkp_server") ? quoted(*find(old, "bkp_server")) : ip);
        repo.set("remote_user", quoted(escape_quote(value_or(old, "bkp_auth_user", ""))));
        repo.set("remote_pass", quoted(value_or(old, "server_pass2", "")));
        // Left out entirely when the old key is missing; same() then treats two repositories
        // without it as equal.
        if (find(old, "server_pass")) repo.set("qrv4_server_pass", quoted(*find(old, "server_pass")));
        repo.set("remote_share", quoted(*find(old, "bkp_module")));
        repo.set("target_type", "\"share\"");
        return true;
    }
    case Which::S3:
        if (!find(old, "accesskey") || !find(old, "secretkey") || !find(old, "bucket_name")) return false;
        repo.set("trans_type", "\"aws_s3\"");
        repo.set("remote_key", quoted(*find(old, "accesskey")));
        repo.set("remote_secret", quoted(*find(old, "secretkey")));
        repo.set("remote_bucket", quoted(*find(old, "bucket_name")));
        repo.set("target_type", "\"cloud\"");
        return true;
    }
    return false;
}

// The task keys (without repo_id); false when the host name and MAC were
// needed and could not be read.
bool task_keys(Which which, const std::string &section, const Old &old, Pairs &task) {
    // Read on first need and reused, so a task that has its own directory and task_id converts
    // even when the host name or MAC cannot be read.
    std::optional<std::string> host_mac;
    const auto need_host_mac = [&]() -> bool {
        if (!host_mac) host_mac = host_mac_id();
        return host_mac.has_value();
    };
    // Quotes and backslashes in a directory or task name would end the text early.
    if (find(old, "dest_directory")) {
        task.set("target_dir", quoted(escape_quote(*find(old, "dest_directory"))));
    } else if (which == Which::Local) {
        // A local task has a fixed default directory, while the other kinds fall back to the host
        // name and MAC.
        task.set("target_dir", "\"LocalBackup\"");
    } else {
        if (!need_host_mac()) return false;
        task.set("target_dir", quoted(*host_mac));
    }
    task.set("enable_thumb", flag1(old, "velmeabkp"));
    if (find(old, "task_id")) {
        task.set("linkkey", quoted(*find(old, "task_id")));
    } else {
        if (!need_host_mac()) return false;
        // Stands in for a missing task_id: the host name, an underscore, twelve hex digits and
        // then _0.
        task.set("linkkey", quoted(*host_mac + "_0"));
    }
    const std::string *incremental = find(old, "incrbkp");
    // Inverted meaning: incrbkp missing or "0" gives enable_delete=true, and incrbkp=1 gives
    // false.
    task.set("enable_delete", !incremental || *incremental == "0" ? "true" : "false");
    std::string json;
    // A folder list that cannot be converted rejects the whole task.
    if (!legacy::folder_list_to_json(value_or(old, "bkp_folders", ""), json)) return false;
    task.set("backup_folders", json);
    legacy::app_list_to_json(value_or(old, "bkp_apps", ""), json);
    task.set("backup_apps", json);
    // "-1" marks a task without a schedule; UpdateLegacyBackupConf compares against exactly this
    // text before it collects schedules to retarget.
    task.set("sched_id", present(old, "schedule_id") ? *find(old, "schedule_id") : "-1");
    task.set("max_hbs_version", value_or(old, "maxConfVersion", "1"));
    task.set("name", quoted(escape_quote(section)));
    // The empty value reserves this place in the section, since a later set overwrites it where it
    // stands.
    task.set("repo_id", "");  // numbered once its repository is known
    task.set("enable_meta", flag1(old, "metadatabkp"));
    if (which == Which::Network) {
        task.set("trans_compress", flag(old, "compression"));
        task.set("trans_encrypt", flag(old, "ssh"));
        task.set("trans_delta", flag(old, "blockbkp"));
        const std::string limit = value_or(old, "bandwidthlimit", "");
        // No limit is written when the old value is missing, empty or "0".
        if (!limit.empty() && limit != "0") task.set("trans_bwlimit", limit);
        task.set("data_version", quoted(value_or(old, "data_version", "qrv_3_0")));
    }
    if (which == Which::S3) {
        task.set("trans_encrypt", flag(old, "ssh"));
        task.set("trans_is_rrs", flag(old, "RRS"));
        if (const std::string *size = find(old, "multipart_size")) {
            char buf[32];
            // Turns bytes into whole MiB, rounding down: 16777216 becomes 16 and 6000000 becomes
            // 5.
            std::snprintf(buf, sizeof buf, "%llu", std::strtoull(size->c_str(), nullptr, 10) / 1048576ULL);
            task.set("trans_part_size", buf);
        }
    }
    if (which == Which::Local) {
        if (find(old, "dest_id")) task.set("qrv4_dest_id", quoted(*find(old, "dest_id")));
        if (find(old, "dest_type")) task.set("qrv4_dest_type", quoted(*find(old, "dest_type")));
    }
    if (find(old, "bkp_again_policy")) task.set("qrv4_bkp_again_policy", quoted(*find(old, "bkp_again_policy")));
    if (which == Which::Network && find(old, "last_bkp_user"))
        task.set("qrv4_last_bkp_user", quoted(escape_quote(*find(old, "last_bkp_user"))));
    return true;
}

// The last result, when the old task has one.
void last_keys(Which which, const Old &old, Pairs &last) {
    // The old files keep the result under different keys and in different encodings: a hexadecimal
    // bit mask for local tasks, a plain code for the others.
    const char *result_key = which == Which::Local ? "last_bkp_result" : "last_bkp_status";
    // Leaving last empty is how a task without a usable result is reported; the caller then writes
    // no section for it in backup.last.
    if (!present(old, "last_bkp_time") || !present(old, result_key)) return;
    char seconds[32];
    if (DateToEpochStr(find(old, "last_bkp_time")->c_str(), seconds, sizeof seconds) != 0) return;
    const std::string &value = *find(old, result_key);
    const char *result;
    if (which == Which::Local) {
        const unsigned long bits = std::strtoul(value.c_str(), nullptr, 16);
        // The cancel bit is tested first, so a value with both bits set, such as C0000000, gives
        // "cancel" and not "failed".
        result = bits & 0x40000000UL ? "cancel" : bits & 0x80000000UL ? "failed" : "done";
    } else {
        // Compared as text: "0" is done, "4" is cancel, and anything else counts as failed.
        result = value == "0" ? "done" : value == "4" ? "cancel" : "failed";
    }
    last.set("start_time", seconds);
    last.set("result", quoted(result));
}

bool same(const Pairs &a, const Pairs &b, const char *key) {
    const std::string *x = a.get(key), *y = b.get(key);
    // Both without the key (a task without an old-style password) is the
    // same destination too.
    if (!x || !y) return !x && !y;
    return *x == *y;
}

// Decides whether a new task can reuse a repository already collected from the same file.
// Credentials are compared too, so two accounts on one server stay two repositories.
bool shares_repo(Which which, const Pairs &repo, const Pairs &task) {
    const auto all = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys)
            if (!same(repo, task, key)) return false;
        return true;
    };
    switch (which) {
    case Which::Local:
        return all({"trans_type", "remote_share", "target_type"});
    // A match on either the IP or the server address is enough, because old tasks may name one
    // server in different ways. Two tasks with the same bkp_server still share when only one of
    // them has bkp_ip. The dereference relies on repo_keys setting remote_ip for every network
    // task.
    case Which::Network: {
        if (!same(repo, task, "trans_type")) return false;
        // An empty address says nothing about the server.
        const bool ip = same(repo, task, "remote_ip") && *repo.get("remote_ip") != "\"\"";
        if (!ip && !same(repo, task, "remote_addr")) return false;
        return all({"remote_user", "remote_pass", "qrv4_server_pass", "remote_share", "target_type"});
    }
    case Which::S3:
        return all({"trans_type", "remote_key", "remote_secret", "remote_bucket", "target_type"});
    }
    return false;
}

// Lets a shared repository gain an address that its first task lacked: a stored pair of empty
// quotes is two characters long and gives way to any filled value. Equal lengths keep the stored
// one.
void take_longer(Pairs &repo, const Pairs &task, const char *key) {
    const std::string *mine = repo.get(key), *theirs = task.get(key);
    if (mine && theirs && theirs->size() > mine->size()) repo.set(key, *theirs);
}

// Converts one old file; repos numbered from firstRepo + 1. The number of
// its sections, or -1 when the file cannot be listed.
int convert_kind(const Kind &kind, int first_repo, Converted &out) {
    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    if (!sections) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCSzListAlloc, errno=0X%X", VELMERR_OUT_OF_MEMORY);
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    if (VLIBCFileEnumSection(kind.file, sections.addr()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to Enum [%s] Backup Section", kind.name);
        return -1;
    }
    for (int i = 0; i < sections->nItem; ++i) {
        const std::string section = VLIBCSzListGet(sections.get(), i);
        Old old;
        // A section that cannot be read or lacks a required key is logged and skipped, and the
        // rest of the file still converts.
        if (!read_section(kind.file, section.c_str(), old)) {
            VELM_LOG(LOG_ERR, "Failed to [%s] Section of [%s]", section.c_str(), kind.name);
            continue;
        }
        Pairs repo;
        Task task;
        // Both key sets must succeed before anything goes into out, so a rejected task leaves no
        // repository behind without a task.
        if (!repo_keys(kind.which, old, repo) || !task_keys(kind.which, section, old, task.keys)) {
            VELM_LOG(LOG_ERR, "Failed to [%s] Section of %s", section.c_str(), kind.name);
            continue;
        }
        last_keys(kind.which, old, task.last);
        // Finds the first matching repository; when none matches, index equals repos.size(), which
        // is the slot push_back fills below. The same formula therefore numbers old and new ones:
        // with first_repo 2 and index 0, both the "Local Storage 3" name and repo_id say 3.
        size_t index = 0;
        while (index < out.repos.size() && !shares_repo(kind.which, out.repos[index], repo)) ++index;
        if (index < out.repos.size()) {
            take_longer(out.repos[index], repo, "remote_ip");
            take_longer(out.repos[index], repo, "remote_addr");
        } else {
            repo.set("name", quoted(std::string(kind.name) + " Storage " +
                                    std::to_string(first_repo + static_cast<int>(index) + 1)));
            out.repos.push_back(std::move(repo));
        }
        task.keys.set("repo_id", std::to_string(first_repo + static_cast<int>(index) + 1));
        out.tasks.push_back(std::move(task));
    }
    // Counts skipped sections as well, so zero means the file had no sections, not that no task
    // was converted.
    return sections->nItem;
}

// The highest number of the sections "<prefix><n>" of the new file.
int highest(const char *file, const char *prefix) {
    // New numbers continue after the highest one and gaps are not refilled: with task_1 and task_4
    // present this gives 4, and the next task is task_5. Without a matching section it gives 0, so
    // numbering starts at 1.
    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    int top = 0;
    if (!sections || VLIBCFileEnumSection(file, sections.addr()) < 0) return top;
    const size_t len = std::strlen(prefix);
    for (int i = 0; i < sections->nItem; ++i) {
        const char *name = VLIBCSzListGet(sections.get(), i);
        if (std::strncmp(name, prefix, len) == 0) top = std::max(top, std::atoi(name + len));
    }
    return top;
}

bool write_whole(const char *path, const std::string &content) {
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    return velm::Rewrite::replace(path, content, velm::Rewrite::Missing::DefaultOwner, options) == 0;
}

// The same file name under kOldConfDir. move_away and move_back both use it, so the way back
// matches the way out. The kind's path must contain a slash, as base is not checked.
std::string moved_name(const Kind &kind) {
    const char *base = std::strrchr(kind.file, '/');
    return std::string(kOldConfDir) + (base + 1);
}

// Moves a converted file away: the old file gone from /etc is what tells a
// later run that its kind is done.
bool move_away(const Kind &kind) {
    if (!VLIBCFileCheckDir("/usr/velm/etc/velmbackup") &&
        run_command_line("/bin/mkdir -p /usr/velm/etc/velmbackup/ > /dev/null 2>&1") != 0) {
        VELM_LOG(LOG_ERR, "Failed to mkdir [%s]", kOldConfDir);
        return false;
    }
    if (move_path(kind.file, moved_name(kind).c_str()) != 0) {
        VELM_LOG(LOG_ERR, "Failed to move [%s] Backup Config", kind.name);
        return false;
    }
    return true;
}

// Used only while undoing a failed write; a failure here is logged and the remaining files are
// still tried.
void move_back(const Kind &kind) {
    if (move_path(moved_name(kind).c_str(), kind.file) != 0)
        VELM_LOG(LOG_ERR, "Failed to move [%s] Backup Config back", kind.name);
}

}  // namespace

extern "C" int GetHostnameMacId(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) return -1;
    char host[256] = "";
    if (VELMLnxGetHostname(host) != 1) {
        VELM_LOG(LOG_ERR, "VELMLnxGetHostname() failed!! velmerr=[0x%04X]", VLIBCErrGet());
        return -1;
    }
    VELM_NET_INFO info{};
    if (VELMNetGetCard1(0, nullptr, &info) != 1) {
        VELM_LOG(LOG_ERR, "VELMNetGetCard1() failed!! velmerr=[0x%04X]", VLIBCErrGet());
        return -1;
    }
    const unsigned char *m = info.mac;
    // The suffix takes 13 characters plus the terminator, so the 128-byte buffer of host_mac_id
    // fits host names up to 114 characters.
    const int n = std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s_%02X%02X%02X%02X%02X%02X", host, m[0], m[1],
                                m[2], m[3], m[4], m[5]);
    // A cut-off result is an error, since a shortened identifier would lose part of the MAC.
    return n < 0 || n >= cbBuf ? -1 : 0;
}

// Rewrites the command of an existing schedule so that it starts the task under its new number;
// task 7 gives "--backup 7". The change is made on the loaded copy and takes hold with the save at
// the end.
extern "C" int SetBackupSchedCmd(long sched_id, int task) {
    velm::SchedTaskOwner sched(VELMSchedTaskAlloc());
    if (!sched) {
        VELM_LOG(LOG_ERR, "Out of memory.");
        return -1;
    }
    if (VELMSchedTaskLoad(sched_id, sched.get()) != 0) {
        VELM_LOG(LOG_ERR, "Not a valid schedule id. [%ld]", sched_id);
        return -1;
    }
    char command[64];
    std::snprintf(command, sizeof command, "/usr/velm/bin/velmbackup --backup %d", task);
    if (VELMSchedTaskSetCmd(sched.get(), command) != 0) {
        VELM_LOG(LOG_ERR, "Failed to set new command. [%s] schedule[%ld], task[%d]", command, sched_id, task);
        return -1;
    }
    if (VELMSchedTaskSave(sched.get()) != 0) {
        VELM_LOG(LOG_ERR, "Failed to save schedule info. schedule[%ld], task[%d]", sched_id, task);
        return -1;
    }
    return 0;
}

// The three per-kind backup files become one configuration of repositories
// and tasks. Each kind's file is moved away once its tasks are written, so a
// run that failed on one kind converts only what is left the next time.
extern "C" int UpdateLegacyBackupConf(void) {
    std::vector<const Kind *> pending;
    // Only kinds whose old file is still in place are handled, which is what lets a repeated run
    // pick up the remaining ones.
    for (const Kind &kind : kKinds)
        if (VLIBCFileIsRegular(kind.file)) pending.push_back(&kind);
    if (pending.empty()) {
        VELM_LOG(LOG_ERR, "No legacy backup configuration to convert");
        return 0;
    }
    const bool conf_existed = VLIBCFileIsRegular(kBackupConf);
    const bool last_existed = VLIBCFileIsRegular(kBackupLast);
    // Past this check, a missing velmbackup.conf means backup.last is missing too. The undo below
    // can then unlink both without deleting a file that was there before. The access call also
    // catches a path that is not a regular file.
    if (!conf_existed && (last_existed || access(kBackupLast, F_OK) == 0)) {
        // Not ours: left as it is.
        errno = EEXIST;
        VELM_LOG(LOG_ERR, "Failed to stat file [%s], errno=[%d/%m]", kBackupLast, errno);
        return -1;
    }
    // The earlier texts stay untouched for the undo. Failing to read them ends the run before any
    // file has been moved.
    std::string old_conf, old_last;
    if ((conf_existed && !read_whole(kBackupConf, old_conf)) || (last_existed && !read_whole(kBackupLast, old_last))) {
        VELM_LOG(LOG_ERR, "Failed to read [%s]: %m", kBackupConf);
        return -1;
    }
    int repo_count = conf_existed ? highest(kBackupConf, "repo_") : 0;
    int task_count = conf_existed ? highest(kBackupConf, "task_") : 0;

    int ret = 0;
    std::string conf = old_conf, last = old_last;
    std::vector<const Kind *> moved;
    std::vector<std::pair<long, int>> scheds;
    for (const Kind *kind : pending) {
        Converted converted;
        // repo_count must still be the last number given out, because convert_kind has already put
        // numbers based on it into names and repo_id values. The writing loop below counts up in
        // the same order and arrives at the same ones.
        const int sections = convert_kind(*kind, repo_count, converted);
        if (sections < 0) {
            // One failed kind does not stop the others; the run goes on and returns -1 at the end,
            // while the kinds that worked stay converted.
            ret = -1;
            continue;
        }
        if (sections == 0) continue;  // nothing in it: left in place
        // The move comes before this kind's text is added. If it fails, neither the text nor the
        // counters have changed, and the next kind takes the same numbers.
        if (!move_away(*kind)) {
            ret = -1;
            continue;
        }
        moved.push_back(kind);
        for (const Pairs &repo : converted.repos) repo.write(conf, "repo_" + std::to_string(++repo_count));
        for (const Task &task : converted.tasks) {
            const std::string name = "task_" + std::to_string(++task_count);
            task.keys.write(conf, name);
            if (!task.last.empty()) task.last.write(last, name);
            // task_keys sets sched_id for every accepted task, which this dereference depends on.
            const std::string &sched = *task.keys.get("sched_id");
            if (sched != "-1") scheds.emplace_back(std::strtol(sched.c_str(), nullptr, 10), task_count);
        }
    }
    // Returns 0 when the old files had no sections, and -1 when a kind failed to list or to move.
    if (moved.empty()) {
        VELM_LOG(LOG_ERR, "No legacy backup task converted");
        return ret;
    }
    // backup.last is written even when no task had a result. If the first write fails the second
    // is not tried, yet the undo covers both files.
    if (!write_whole(kBackupConf, conf) || !write_whole(kBackupLast, last)) {
        VELM_LOG(LOG_ERR, "Failed to Update Backup Config " VELM_ERR_FMT, VELM_ERR_ARGS);
        // Put back what this run changed, so the next run starts over.
        if (conf_existed)
            write_whole(kBackupConf, old_conf);
        else
            unlink(kBackupConf);
        if (last_existed)
            write_whole(kBackupLast, old_last);
        else
            unlink(kBackupLast);
        for (const Kind *kind : moved) move_back(*kind);
        return -1;
    }
    // Done last because the command refers to task numbers that must already be in
    // velmbackup.conf. A failure is only logged and leaves the return value alone; the sources
    // have been moved, so a later run would not retry it.
    for (const auto &[id, number] : scheds)
        if (SetBackupSchedCmd(id, number) != 0)
            VELM_LOG(LOG_ERR, "Failed to transfer schedule cmd task [%d] in schedule id [%ld] ", number, id);
    return ret;
}
