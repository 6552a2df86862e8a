#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/diag.h"
#include "common/named_lock.h"
#include "common/owners.h"
#include "core/internal.h"
#include "platform/platform.h"
#include "velm/core/lock.h"

VELM_SOURCE_NAME("file_lock");

using namespace velm::core;

namespace {

constexpr unsigned kRetryMs = 50;

enum class Pass { Held, Busy, Upgrade };

// The lock file as a stream (its descriptor opened as every lock file is).
FILE *open_lock_stream(const char *path) {
    velm::UniqueFd fd = velm::open_lock_file(path);
    if (!fd) return nullptr;
    FILE *fp = fdopen(fd.get(), "r");
    if (fp) (void)fd.release();  // the stream closes it now
    return fp;
}

// One try at every selected lock, in table order. On anything but Held,
// whatever this pass took is given back. The try never waits, whatever mode
// the caller passed: the waiting is the retry loop's alone, so that a time
// limit holds for every caller.
Pass take_all(unsigned bits, int mode) {
    unsigned taken = 0;
    Pass result = Pass::Held;
    for (LockEntry *e = lock_table(); e->bit; ++e) {
        if (!(bits & e->bit)) continue;
        if (e->fp) {
            if ((e->flock_mode & LOCK_SH) && (mode & LOCK_EX)) {
                result = Pass::Upgrade;  // a shared hold is never upgraded
                break;
            }
            ++e->ref_count;
            taken |= e->bit;
            continue;
        }
        e->fp = open_lock_stream(e->path);
        if (!e->fp || flock(fileno(e->fp), mode | LOCK_NB) != 0) {
            if (e->fp) std::fclose(e->fp);
            e->fp = nullptr;
            result = Pass::Busy;
            break;
        }
        e->ref_count = 1;
        e->flock_mode = mode;
        taken |= e->bit;
    }
    if (result != Pass::Held) VLIBCFileUnlock(taken);
    return result;
}

}  // namespace

extern "C" int VLIBCFileLock(unsigned bits, int timeout) {
    const int mode = static_cast<int>(bits & VLIBC_LOCK_MODE_MASK);
    const unsigned locks = bits & ~VLIBC_LOCK_MODE_MASK;
    const int kind = mode & (LOCK_SH | LOCK_EX);
    if (kind != LOCK_SH && kind != LOCK_EX) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VLIBCFileLockCheckDir() != 0) return -1;
    unsigned long slept_ms = 0;
    for (;;) {
        Pass pass = take_all(locks, mode);
        if (pass == Pass::Held) return 0;
        if (pass == Pass::Upgrade || timeout == 0) break;
        if (timeout > 0 && slept_ms + kRetryMs > static_cast<unsigned long>(timeout) * 1000) break;
        velm::platform::sleep_milliseconds(kRetryMs);
        slept_ms += kRetryMs;
    }
    return VLIBC_FAIL(VELMERR_LOCK);
}
