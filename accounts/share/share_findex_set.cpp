// Switching a share's file index on or off.
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "common/root_walk.h"
#include "internal.h"
#include "velm/accounts/ea.h"
#include "velm/accounts/index.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("share_findex_set");

namespace {

// A folder of the index ("@attrdir", the share's "@attrdir/<share>"),
// reached with no link on the way and only as root's own folder (else
// EPERM): the volume's "@attrdir" is open to every user, who could
// otherwise point the share's name at any folder.
velm::UniqueFd open_index_folder(const char *folder) {
    velm::WalkedDir dir = velm::walk_dir(folder);
    struct stat st {};
    if (!dir || fstat(dir.fd.get(), &st) != 0) return velm::UniqueFd();
    if (st.st_uid != 0) {
        VELM_LOG(LOG_ERR, "refusing %s: not root's own folder", folder);
        errno = EPERM;
        return velm::UniqueFd();
    }
    return std::move(dir.fd);
}

// Removes one of the index's files from its folder. The names lie in a
// folder others may write: only the entry itself goes (a link, never what
// it leads to), and a folder put there is someone else's and stays.
void remove_entry(int folder, const std::string &name) {
    if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        VELM_LOG(LOG_WARNING, "Failed to remove %s (%m)", name.c_str());
}

// The volume's "@attrdir", which holds one index folder per share, is made
// sticky (when it is root's): every user may still add entries, but no one
// else may rename or replace root's folders in it.
bool pin_attr_root(const std::string &attr_root) {
    if (VELMEAMkdir(0, attr_root.c_str()) != 0) return false;
    const velm::UniqueFd dir = open_index_folder(attr_root.c_str());
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0) {
        const bool refused = errno == EPERM;  // not root's own: logged
        if (!refused) VELM_LOG(LOG_ERR, "Failed to open %s: %m", attr_root.c_str());
        VLIBC_ERR_SET(refused ? VELMERR_ACCESS : VELMERR_EA_MKDIR);
        return false;
    }
    if ((st.st_mode & S_ISVTX) == 0 && fchmod(dir.get(), (st.st_mode & 07777) | S_ISVTX) != 0) {
        VELM_LOG(LOG_ERR, "Failed to chmod %s: %m", attr_root.c_str());
        VLIBC_ERR_SET(VELMERR_EA_MKDIR);
        return false;
    }
    return true;
}

// A new index database made from the schema file.
bool create_index_db(const std::string &path) {
    std::ifstream in(VELM_SHARE_FINDEX_SQL);
    if (!in) {
        VELM_LOG(LOG_ERR, "Failed to read %s", VELM_SHARE_FINDEX_SQL);
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }
    std::stringstream schema;
    schema << in.rdbuf();
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                              nullptr) == SQLITE_OK;
    char *message = nullptr;
    if (ok && sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        VELM_LOG(LOG_ERR, "Failed to create %s: %s", path.c_str(), message ? message : "");
        ok = false;
    }
    sqlite3_free(message);
    if (sqlite3_close(db) != SQLITE_OK) ok = false;
    if (!ok) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return false;
    }
    // Every user may write the folder and swap the new file for a link:
    // the mode goes to the file itself, never through a link.
    if (velm::chmod_nofollow(path.c_str(), 0777) != 0) {
        VELM_LOG(LOG_ERR, "Failed to chmod %s: %m", path.c_str());
        VLIBC_ERR_SET(VELMERR_WRITE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VELMShareFindexSet(int op, const char *szName) {
    VLIBC_ARG_NONNULL(szName, -1);
    if (op != VELM_SHARE_FINDEX_ON && op != VELM_SHARE_FINDEX_OFF) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (!VELMFileIndexIsSupport()) return VLIBC_FAIL(VELMERR_FINDEX_UNSUPPORTED);
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(szName, &raw) != 0) return -1;
    velm::ShareOwner share(raw);
    if (std::strncmp(share->szPath, "/volumeUSB", 10) == 0 || std::strncmp(share->szPath, "/volumeSATA", 11) == 0) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    char db[4096], folder[4096];
    if (VELMShareFindexDbPathGet(szName, db, sizeof db) < 0) return -1;
    if (VELMEADirPath(nullptr, share->szPath, folder, sizeof folder) != 0) return -1;
    const std::string db_name = VELM_SHARE_FINDEX_DB;

    if (op == VELM_SHARE_FINDEX_OFF) {
        VELMIndexFindexNotify(share->szName, VELM_INDEX_NOTIFY_OFF);
        const velm::UniqueFd dir = open_index_folder(folder);
        if (!dir) return 0;  // no folder of root's: none of the index's files
        const std::string queue = VELM_SHARE_FINDEX_QUEUE;
        for (const std::string &name : {db_name, db_name + "-journal", queue, queue + ".tmp"})
            remove_entry(dir.get(), name);
        return 0;
    }

    const std::string folder_path(folder);
    if (!pin_attr_root(folder_path.substr(0, folder_path.rfind('/')))) return -1;
    if (VELMShareCheckFolderState(folder) != 1 && VELMEAMkdir(1, folder) != 0) return -1;
    const velm::UniqueFd dir = open_index_folder(folder);
    if (!dir) return VLIBC_FAIL(VELMERR_ACCESS);
    remove_entry(dir.get(), db_name);
    if (!create_index_db(db)) return -1;
    if (VELMIndexFindexAdd(share->szPath, nullptr, VELM_INDEX_OP_REINDEX) != 0) return -1;
    // The index is on once its database and full re-index are in place; a
    // daemon that is not running finds them when it starts.
    if (VELMIndexFindexNotify(share->szName, VELM_INDEX_NOTIFY_ON) != 0)
        VELM_LOG(LOG_WARNING, "The file-index daemon was not told of %s" VELM_ERR_FMT, share->szName, VELM_ERR_ARGS);
    return 0;
}
