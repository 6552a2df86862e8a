/*
 * Stores a file's modification time in the database under the sync-time key followed by '@' and
 * the file name.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_file_sync_time_set");

namespace {
constexpr size_t kMaxKey = 256;  // with its NUL
}

int VLIBCBdbFileSyncTimeSet(VLIBC_BDB *pDb, const char *szFileName) {
    VLIBC_ARG_NONNULL(pDb, -1);
    VLIBC_ARG_CHECK_TEXT(szFileName != nullptr, "NULL != szFileName", -1);
    char key[kMaxKey];
    const int length = snprintf(key, sizeof(key), VLIBC_BDB_SYNC_TIME_KEY "@%s", szFileName);
    // A cut-off key is refused, since two long names could share it.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(key)) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    struct stat st {};
    if (stat(szFileName, &st) != 0 || st.st_nlink == 0) return VLIBC_FAIL(VELMERR_STAT);
    const int32_t mtime = static_cast<int32_t>(st.st_mtime);
    // The + 1 makes the NUL part of the key, so a lookup must count it too.
    return VLIBCBdbSet(pDb, key, length + 1, &mtime, sizeof(mtime));
}
