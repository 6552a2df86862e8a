// Switching a share's file index on or off.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "internal.h"
#include "velm/accounts/ea.h"
#include "velm/accounts/index.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("share_findex_set");

namespace {

// Removes a path and everything below it; the path comes from the share's
// own folder, never cut (the getters fail instead).
void remove_tree(const std::string &path) {
    if (VLIBCExecWait("/bin/rm", "-rf", path.c_str(), static_cast<const char *>(nullptr)) != 0) {
        VELM_LOG(LOG_WARNING, "Failed to remove %s", path.c_str());
    }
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
    char db[4096], queue[4096];
    if (VELMShareFindexDbPathGet(szName, db, sizeof db) < 0) return -1;

    if (op == VELM_SHARE_FINDEX_OFF) {
        VELMIndexFindexNotify(share->szName, VELM_INDEX_NOTIFY_OFF);
        remove_tree(db);
        remove_tree(std::string(db) + "-journal");
        if (VELMShareFindexQueuePathGet(szName, queue, sizeof queue) < 0) return -1;
        remove_tree(queue);
        remove_tree(std::string(queue) + ".tmp");
        return 0;
    }

    unlink(db);
    char folder[4096];
    if (VELMEADirPath(nullptr, share->szPath, folder, sizeof folder) != 0) return -1;
    if (VELMShareCheckFolderState(folder) != 1 && VELMEAMkdir(1, folder) != 0) return -1;
    if (!create_index_db(db)) return -1;
    if (VELMIndexFindexAdd(share->szPath, nullptr, VELM_INDEX_OP_REINDEX) != 0) return -1;
    // The index is on once its database and full re-index are in place; a
    // daemon that is not running finds them when it starts.
    if (VELMIndexFindexNotify(share->szName, VELM_INDEX_NOTIFY_ON) != 0)
        VELM_LOG(LOG_WARNING, "The file-index daemon was not told of %s" VELM_ERR_FMT, share->szName, VELM_ERR_ARGS);
    return 0;
}
