// Private helpers shared by the space code.
#pragma once

namespace velm::storage::space {

// The semaphore of a space lock, made with value 1 on first use (its lock
// file and directory too); -1 on failure.
int space_lock_semaphore(const char *lockFile);

}  // namespace velm::storage::space
