/*
 * Maps an errno value to a library error code; a full disk gets its own code only when nospace is
 * set.
 */
#include <cerrno>

#include "internal_proc.h"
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

}  // namespace velm::bdb
