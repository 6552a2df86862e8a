// The maker's kernel call 413: a yes/no question about a path, a number and
// a mode (1 or 2); a result above 0 means yes.
#pragma once

namespace velm::platform {

// The call's result; -1 with errno where the kernel has no such call
// (ENOSYS), unless a test injects an answer ("syscall413" on the path: an
// errno, or kFaultSucceed for the answer 1).
long maker_call413(const char *path, long number, long mode);

}  // namespace velm::platform
