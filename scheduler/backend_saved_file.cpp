// A file as it was before a backend changed it, put back when the change
// cannot take effect.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "scheduler/backend_internal.h"

VELM_SOURCE_NAME("backend");

namespace velm::scheduler {

// A missing file is a success with existed_ false, which tells put_back() to delete what the
// change created. Callers must stop when this returns false: a failed open also leaves existed_
// false.
bool SavedFile::read() {
    content_.clear();
    UniqueFile in(std::fopen(path_, "re"));
    if (!in) {
        existed_ = false;
        if (errno == ENOENT) return true;
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }
    char block[8192];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) content_.append(block, n);
    // fread returns 0 at the end and on an error alike; unchecked, a partial copy could be put
    // back as the whole file.
    if (std::ferror(in.get())) {
        VLIBC_ERR_SET(VELMERR_READ);
        return false;
    }
    existed_ = true;
    return true;
}

bool SavedFile::put_back() const {
    if (!existed_) return unlink(path_) == 0 || errno == ENOENT;
    Rewrite::Options options;
    options.source = kVelmSourceName;
    return Rewrite::replace(path_, content_, Rewrite::Missing::RealOwner0644, options) == 0;
}

}  // namespace velm::scheduler
