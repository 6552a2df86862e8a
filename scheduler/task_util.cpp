/*
 * Holds two small helpers: one cuts text to fit a buffer and terminates it, the other accepts
 * regular files but not links.
 */
#include <sys/stat.h>

#include <cstring>

#include "scheduler/task_internal.h"

namespace velm::scheduler {

void copy_text(char *dst, size_t size, const char *src) {
    if (size == 0) return;
    const size_t len = strnlen(src, size - 1);
    memmove(dst, src, len);
    dst[len] = '\0';
}

bool is_plain_file(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace velm::scheduler
