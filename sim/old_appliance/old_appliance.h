// The old appliance: a build 2100 system whose configuration touches every
// migration row (accounts, shares and smb.conf, crontab and the three backup
// kinds, network and wireless, the web server, logs). The files are the tree
// root/ (copied into the build tree as sim/old_appliance); what cannot be a
// plain file (the network card, the share database) is made by lay().
// Its version reads 4.3, the oldest an ordinary update admits, with the
// lowest build number, so that every versioned row runs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "sandbox/sandbox.h"
#include "velm/accounts/share.h"
#include "velm/migration.h"

namespace velm::sim::old_appliance {

// Where the tree is inside a sandbox.
inline std::string tree() { return std::string(kBuildDir) + "/sim/old_appliance"; }

// The version file that the boot-event runs are given, as the boot scripts
// keep the one of the system before the upgrade.
inline constexpr char kOldVersion[] = "/etc.defaults/VERSION.old";

// Every boot event the boot scripts start `updater -c` with, in boot order.
inline constexpr const char *kBootEvents[] = {"before_space_assemble", "before_vorqd_start", "before_network_start",
                                             "before_service_start"};

// The mount table: the data volume. The USB disk the local backups and a
// LUN backup went to is not plugged in.
inline constexpr char kMounts[] = "/dev/md2 /volume1 ext4 rw,relatime 0 0\n";

struct Share {
    const char *name;
    const char *path;
    const char *comment;
};
inline constexpr Share kShares[] = {
    {"photo", "/volume1/photo", "family photos"},
    {"video", "/volume1/video", ""},
    {"docs", "/volume1/docs", ""},
};

namespace detail {

inline void must(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error("old appliance: " + what);
}

inline void sh(const std::string &line) {
    must(run_program({"/bin/sh", "-c", line}).status == 0, line);
}

}  // namespace detail

// The shared folders of the share database (stored again when present).
inline void store_shares() {
    VELM_SHARE_DB *db = VELMShareDBOpen();
    detail::must(db != nullptr, "share database");
    for (const Share &s : kShares) {
        detail::sh(std::string("mkdir -p ") + s.path);
        VELM_SHARE fields{};
        fields.szName = const_cast<char *>(s.name);
        fields.szPath = const_cast<char *>(s.path);
        fields.szComment = const_cast<char *>(s.comment);
        fields.szInvalidUsers = const_cast<char *>(std::string_view(s.name) == "docs" ? "guest" : "");
        fields.szWriteList = const_cast<char *>("");
        fields.szReadList = const_cast<char *>("");
        fields.browseable = 1;
        fields.keyLength = 32;
        VELM_SHARE *share = VELMShareAlloc(&fields);
        VELM_SHARE *existing = nullptr;
        const bool present = VELMShareDBGet(db, s.name, &existing) == 0;
        VELMShareFree(existing);
        const bool stored = share && VELMShareDBSet(db, present ? s.name : nullptr, share) == 0;
        VELMShareFree(share);
        if (!stored) VELMShareDBClose(db);
        detail::must(stored, std::string("share ") + s.name);
    }
    VELMShareDBClose(db);
}

// A network backup that archived folders of the photo share: the backup's
// marker and its archive database listing what it archived.
inline void store_backup_archive() {
    detail::sh("mkdir -p /volume1/photo/nas-backup/@app /volume1/photo/2012/summer"
               " /volume1/photo/nas-backup/photo/2012/summer && : > /volume1/photo/nas-backup/velmbkpinfo.db");
    const char *path = "/volume1/photo/nas-backup/@app/_Velm_NetShareArchive.db";
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path, &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "CREATE TABLE IF NOT EXISTS share_archive_tb (path TEXT PRIMARY KEY, size INTEGER);"
                           "INSERT OR REPLACE INTO share_archive_tb VALUES ('/volume1/photo/2012/summer', 4096);"
                           "INSERT OR REPLACE INTO share_archive_tb VALUES ('/volume1/photo', 0);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    detail::must(ok, path);
}

// Lays the old appliance over the sandbox's root.
inline void lay(const std::string &from = tree()) {
    copy_tree(from, "/");
    detail::sh("cp -p /etc.defaults/VERSION /etc.defaults/VERSION.old");
    // The first network card (its MAC names backup tasks); the card listing
    // reads the kernel's module list and interface table.
    detail::sh(": > /proc/modules; [ -e /proc/net ] || ln -s /proc/self/net /proc/net");
    // The mounted data volumes (a file in place of the link to the
    // namespace's own table).
    detail::sh(std::string("rm -f /proc/mounts && printf '%s' '") + kMounts + "' > /proc/mounts");
    detail::sh("ip link show eth0 >/dev/null 2>&1 || "
               "{ ip link add eth0 address 00:11:32:0a:0b:0c type veth peer name veth9 && ip link set eth0 up; }");
    // The time zone module's table (the system's zone data stands in for the
    // appliance's own).
    detail::sh("mkdir -p /usr/share/zoneinfo/Timezone && cp /usr/share/zoneinfo/Etc/UTC /usr/share/zoneinfo/Timezone/Greenwich"
               " && echo Greenwich=GMT0 > /usr/share/zoneinfo/Timezone/tzlist");
    store_shares();
    store_backup_archive();
}

// The rows of a table that the run for this build and event selects but
// that are not built yet.
inline std::vector<std::string> pending_rows(const CONFIG_UPDATE_STEP *table, uint32_t build, int event) {
    std::vector<std::string> names;
    for (const CONFIG_UPDATE_STEP *row = table; row->step || row->name; ++row) {
        if (row->step) continue;
        if (row->build != 0 && row->build < build) continue;
        if (event != CONFIG_UPDATE_EVENT_ALL && event != row->event) continue;
        names.push_back(row->name);
    }
    return names;
}

}  // namespace velm::sim::old_appliance
