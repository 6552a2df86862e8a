// The maker's extended status calls: the standard status record with the
// creation time, and a path lookup that ignores case.
#pragma once

#include "velm/core/stat.h"

namespace velm::platform {

inline constexpr long kStatByPath = 419;
inline constexpr long kStatByFd = 420;
inline constexpr long kStatByPathNoFollow = 421;

// One call: 419 and 421 use the path, 420 the descriptor. Fills the standard
// fields for VELMST_STAT and the creation time for VELMST_CRTIME (seconds 0
// when the file system keeps none); -1 with errno on failure.
int extended_stat(long call, const char *path, int fd, int flags, VELMSTAT *st);

}  // namespace velm::platform
