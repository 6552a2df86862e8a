/*
 * Turns the errno of a failed database call into an error code, then logs and records it with the
 * caller's location.
 */
#include <syslog.h>

#include <cerrno>

#include "core/internal_proc.h"
#include "velm/core/error.h"

namespace velm::bdb {

int errno_code(int err, int fallback, bool nospace) {
    switch (err) {
    case EIO:
        return VELMERR_IO;
    case EINTR:
        return VELMERR_INTERRUPTED;
    case ENOSPC:
        return nospace ? VELMERR_NO_SPACE : fallback;
    default:
        return fallback;
    }
}

void report_db_failure(const char *source, int line, const char *call, int fallback, bool nospace) {
    // Saved first, because syslog may change errno before the code is chosen from it.
    const int err = errno;
    syslog(LOG_ERR, "%s:%d errno=%d/%m, db->%s failed.", source, line, err, call);
    VLIBCErrSet(errno_code(err, fallback, nospace), source, line);
}

}  // namespace velm::bdb
