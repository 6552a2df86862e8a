// The index database and queue of a share, in its extended-attribute folder.
#include <cstring>

#include "common/diag.h"
#include "internal.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("share_findex_path_get");

namespace {

// The stream's path for the named share; its length, or -1. A buffer that is
// too small fails: a cut path could name another file, and these paths are
// removed recursively when indexing is switched off.
int stream_path(const char *name, const char *stream, char *out, int cb) {
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(name, &raw) != 0) return -1;
    velm::ShareOwner share(raw);
    char path[4096];
    if (VELMEAPath(nullptr, share->szPath, stream, path, sizeof path, VELM_EA_MODE_ATTRDIR) != 0) return -1;
    if (!velm::share::copy_out(path, out, cb)) return -1;
    return static_cast<int>(std::strlen(out));
}

}  // namespace

extern "C" int VELMShareFindexDbPathGet(const char *szName, char *szOutDBPath, int cbOutLen) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_NONNULL(szOutDBPath, -1);
    VLIBC_ARG_CHECK(cbOutLen > 0, -1);
    return stream_path(szName, VELM_SHARE_FINDEX_DB, szOutDBPath, cbOutLen);
}

extern "C" int VELMShareFindexQueuePathGet(const char *szName, char *szOutQuenePath, int cbOutLen) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_NONNULL(szOutQuenePath, -1);
    VLIBC_ARG_CHECK(cbOutLen > 0, -1);
    return stream_path(szName, VELM_SHARE_FINDEX_QUEUE, szOutQuenePath, cbOutLen);
}
