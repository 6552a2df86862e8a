#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("bdb_open");

namespace {
// A fixed page size keeps file sizes independent of the file system's block
// size; the account databases judge a file healthy by its size.
constexpr u_int32_t kPageSize = 4096;
constexpr int kFileMode = 0666;

// Moves a file the database library cannot read out of its owner's way, so
// that the owner makes a new one, without losing what it held: it keeps its
// bytes under the first free name "<path>.damaged.<n>" (an earlier damaged
// copy is never overwritten). The name it went to, or empty when it stays.
std::string move_aside(const char *path) {
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = std::string(path) + ".damaged." + std::to_string(n);
        if (link(path, aside.c_str()) == 0) {
            unlink(path);
            return aside;
        }
        if (errno != EEXIST) break;
    }
    return {};
}
}  // namespace

VLIBC_BDB *VLIBCBdbOpen(const char *szPath, int flags, int type) {
    VLIBC_ARG_NONNULL(szPath, nullptr);
    VLIBC_ARG_CHECK_TEXT(*szPath != '\0', "'\\0' != *szPath", nullptr);
    // The library refuses write-only access with EINVAL, which must not be
    // taken for a damaged file.
    VLIBC_ARG_CHECK((flags & O_ACCMODE) != O_WRONLY, nullptr);

    auto *handle = static_cast<VLIBC_BDB *>(calloc(1, sizeof(VLIBC_BDB)));
    if (handle == nullptr) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    BTREEINFO info{};
    info.psize = kPageSize;
    if (type == VLIBC_BDB_TYPE_DUP) {
        info.flags = R_DUP;
    }
    handle->pDb = dbopen(szPath, flags, kFileMode, DB_BTREE, &info);
    if (handle->pDb != nullptr) {
        handle->cursorType = VLIBC_BDB_CURSOR_NEXT;
        return handle;
    }
    const int err = errno;
    free(handle);
    switch (err) {
    case ENOENT:
        VLIBC_ERR_SET(VELMERR_NOT_EXIST);
        break;
    case EACCES:
        VLIBC_ERR_SET(VELMERR_ACCESS);
        break;
    case EINVAL:
    {
        // A malformed file: out of the way, so that its owner rebuilds it,
        // but kept, since some owner (the share database) has no source
        // to rebuild it from.
        const std::string aside = move_aside(szPath);
        if (aside.empty())
            VELM_LOG(LOG_ERR, "[%s] format error, cannot move it aside (%m).", szPath);
        else
            VELM_LOG(LOG_ERR, "[%s] format error, moved aside to %s.", szPath, aside.c_str());
        VLIBC_ERR_SET(VELMERR_DB_CORRUPT);
    }
        break;
    case ENOSPC:
        VLIBC_ERR_SET(VELMERR_NO_SPACE);
        break;
    default:
        errno = err;
        VELM_LOG(LOG_NOTICE, "errno=%d/%m, dbopen failed.", err);
        VLIBC_ERR_SET(VELMERR_OPEN);
        break;
    }
    errno = err;
    return nullptr;
}
