#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/root_walk.h"
#include "sharing_steps.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

bool regular_at(int dir, const char *name) {
    struct stat st {};
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A marker left by an earlier run, reused only when it is a regular file
// with one name: the folder belongs to a user, who may have made the name a
// hard link to a file elsewhere on the volume, and the marker is about to
// be made writable by everyone.
velm::UniqueFd open_existing_marker(int dir) { return velm::open_regular_at(dir, ".MetaUpdate", O_RDONLY); }

// Marks every path the archive database of one backup folder lists (`fd`:
// the database, opened; `db_path` its name for the log).
void mark_archive(const char *share_path, const char *entry, const std::string &db_path, int fd) {
    sqlite3 *db = nullptr;
    const std::string held = "file:/proc/self/fd/" + std::to_string(fd) + "?immutable=1";
    if (sqlite3_open_v2(held.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        VELM_LOG(LOG_ERR, "Fail to open backup database (%s)", db_path.c_str());
        VELM_LOG(LOG_ERR, "Fail to check folder base backup");
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select * from share_archive_tb;", -1, &stmt, nullptr) != SQLITE_OK) {
        VELM_LOG(LOG_ERR, "Fail to query archive database");
        VELM_LOG(LOG_ERR, "Fail to check folder base backup");
        sqlite3_close(db);
        return;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char *archived = sqlite3_column_text(stmt, 0);
        if (TouchMetaUpdate(share_path, entry, reinterpret_cast<const char *>(archived)) != 0)
            VELM_LOG(LOG_ERR, "Fail to mark folder base backup");
    }
    if (rc != SQLITE_DONE) VELM_LOG(LOG_ERR, "sqlite3_step: [%d] %s\n", rc, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

}  // namespace

extern "C" int TouchMetaUpdate(const char *szFolder, const char *szEntry, const char *szArchived) {
    if (!szFolder || !szEntry || !szArchived) {
        VELM_LOG(LOG_ERR, "Invalid parameter");
        return -1;
    }
    char volume[256] = "";
    if (VELMShareVolPathGet(szArchived, volume, sizeof volume) != 0) {
        VELM_LOG(LOG_ERR, "Fail to invoke VELMShareNamePathGet()");
        return -1;
    }
    std::string_view rest(szArchived);
    rest.remove_prefix(std::min(rest.size(), std::strlen(volume)));
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.find('/') == std::string_view::npos) return 0;  // a share itself: nothing below it to mark
    const std::string shown = std::string(szFolder) + "/" + szEntry + "/" + std::string(rest) + "/.MetaUpdate";
    velm::UniqueFd base(open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The names come from a database inside a user's share: every component
    // below the share is opened without following a link.
    velm::UniqueFd dir = base ? velm::walk_dir_at(base.get(), std::string(szEntry) + "/" + std::string(rest), false).fd
                              : velm::UniqueFd(-1);
    if (!dir || std::strchr(szEntry, '/')) {
        const int err = dir ? EINVAL : errno;
        VELM_LOG(LOG_ERR, "Fail to invoke VLIBCFileTouch() (%s) (%d)(%s)", shown.c_str(), err, std::strerror(err));
        return -1;
    }
    velm::UniqueFd marker(openat(dir.get(), ".MetaUpdate", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777));
    if (!marker && errno == EEXIST) marker = open_existing_marker(dir.get());
    if (!marker) {
        VELM_LOG(LOG_ERR, "Fail to invoke VLIBCFileTouch() (%s) (%d)(%s)", shown.c_str(), errno, std::strerror(errno));
        return -1;
    }
    if (fchmod(marker.get(), 0777) != 0) {
        VELM_LOG(LOG_ERR, "Fail to invoke chmod() (%s) (%d)(%s)", shown.c_str(), errno, std::strerror(errno));
        return -1;
    }
    return 0;
}

extern "C" int MarkShareArchiveMeta(void) {
    velm::SzListOwner shares(VLIBCSzListAlloc(1024));
    if (!shares) {
        VELM_LOG(LOG_ERR, "Out of memory");
        return -1;
    }
    if (VELMShareEnum(shares.addr(), 0x207) < 0) {
        VELM_LOG(LOG_ERR, "Fail to enum share folder");
        return -1;
    }
    for (int i = 0; const char *name = VLIBCSzListGet(shares.get(), i); ++i) {
        char path[1024];
        if (VELMSharePathGetByName(name, path, sizeof path) != 0) {
            VELM_LOG(LOG_ERR, "Fail to get share path (%s)", name);
            continue;
        }
        velm::UniqueDir folder(opendir(path));
        if (!folder) {
            VELM_LOG(LOG_ERR, "Fail to open folder (%s) (%m)", path);
            continue;
        }
        const int fd = dirfd(folder.get());
        for (struct dirent *e; (e = readdir(folder.get()));) {
            if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
            struct stat st {};
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
            const std::string entry = std::string(path) + "/" + e->d_name;
            velm::UniqueFd sub(openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub || !regular_at(sub.get(), "velmbkpinfo.db")) continue;
            velm::UniqueFd app(openat(sub.get(), "@app", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // The database lies in the user's folder: it is read through the
            // file checked here (a regular file with one name), since by its
            // name a FIFO swapped in would hold the update up for ever.
            const velm::UniqueFd archive =
                app ? velm::open_regular_at(app.get(), "_Velm_NetShareArchive.db", O_RDONLY) : velm::UniqueFd();
            if (!archive) continue;
            mark_archive(path, e->d_name, entry + "/@app/_Velm_NetShareArchive.db", archive.get());
        }
    }
    return 0;
}

// Network backups of single folders need a metadata refresh of each
// archived folder after the update.
extern "C" int UpdateFolderBaseMetadata(void) {
    if (MarkShareArchiveMeta() == 0) return 0;
    VELM_LOG(LOG_ERR, "Fail to update folder base metadata");
    return -1;
}
