/*
 * Writes a text to a newly created file that only its owner may read, change or run, in place of
 * whatever had the name before, and removes the file again if writing fails.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "step_helpers.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration {

int write_fresh_script(const char *path, const char *text) {
    if (unlink(path) != 0 && errno != ENOENT) return VLIBC_FAIL(VELMERR_OPEN);
    // O_EXCL makes the open fail if the name was taken again after the unlink, so the text goes
    // only into a file made here.
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!fd) return VLIBC_FAIL(VELMERR_OPEN);
    const size_t size = std::strlen(text);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd.get(), text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The close is checked too, because some file systems report a failed write only then.
    if (done < size || fsync(fd.get()) != 0 || !fd.close()) {
        unlink(path);
        return VLIBC_FAIL(VELMERR_WRITE);
    }
    return 0;
}

}  // namespace velm::migration
