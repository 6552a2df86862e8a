/*
 * Remembers the effective user, takes uid 0 when wanted and not already held, and gives it back at
 * most once.
 */
#include "common/root_scope.h"

#include <unistd.h>

#include "common/diag.h"

VELM_SOURCE_NAME("root_scope");

namespace velm {

RootScope::RootScope(bool wanted) : caller_(geteuid()) {
    if (wanted && caller_ != 0) switched_ = seteuid(0) == 0;
}

RootScope::~RootScope() {
    if (switched_ && !restore()) {
        VELM_LOG(LOG_ERR, "seteuid(%u) failed (%m)", static_cast<unsigned>(caller_));
    }
}

bool RootScope::restore() {
    if (!switched_) return true;
    // Cleared first, so the destructor does not repeat a failed switch.
    switched_ = false;
    return seteuid(caller_) == 0;
}

}  // namespace velm
