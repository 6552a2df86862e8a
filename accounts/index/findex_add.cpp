// Queueing one change of an indexed share.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/append.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/root_walk.h"
#include "internal.h"
#include "platform/platform.h"
#include "velm/accounts/ea.h"
#include "velm/accounts/index.h"
#include "velm/accounts/share.h"

VELM_SOURCE_NAME("findex_add");

namespace {

using velm::ShareOwner;

constexpr int kOpenTries = 16;
// The queue's lock is shared with the indexer and with any user who can
// open the queue, so its wait has a limit: 10 seconds in 50 ms steps.
constexpr unsigned kLockRetryMs = 50;
constexpr unsigned kLockLimitMs = 10000;

// A path checked and looked up: its share and its part below the share.
struct Located {
    ShareOwner share;
    std::string relative;
    bool in_bin = false;
};

bool locate(const char *raw, Located &out) {
    const auto path = velm::index::normalize(raw);
    if (!path || !velm::index::indexable(*path)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return false;
    }
    VELM_SHARE *share = nullptr;
    if (VELMShareGetByAttrStr(path->c_str(), VELM_SHARE_ATTR_PATH, &share) != 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return false;
    }
    out.share.reset(share);
    const size_t cut = std::strlen(share->szPath) + 1;
    out.relative = cut <= path->size() ? path->substr(cut) : std::string();
    const std::string_view rel(out.relative);
    out.in_bin = rel.starts_with("#trash") && (rel.size() == 6 || rel[6] == '/');
    return true;
}

// The share's extended-attribute folder holding the queue, reached with no
// link in any component: "@attrdir" lies in a folder every user may write
// and a link there would let the queue be made in any folder of root's. It
// counts only as root's own folder. `name` is the queue's name in it.
velm::UniqueFd open_queue_folder(const std::string &queue, std::string &name) {
    velm::WalkedName walked;
    if (!velm::walk_to_name(queue, walked)) return velm::UniqueFd();
    struct stat st {};
    if (fstat(walked.dir.fd.get(), &st) != 0) return velm::UniqueFd();
    if (st.st_uid != 0) {
        VELM_LOG(LOG_ERR, "refusing the queue folder of %s: not root's own", queue.c_str());
        errno = EPERM;
        return velm::UniqueFd();
    }
    name = walked.name;
    return std::move(walked.dir.fd);
}

// Any user may put something at the queue's names: only a regular file with
// one name is read, and a FIFO never holds the open up.
bool holds_reindex(const std::string &path) {
    std::string name;
    const velm::UniqueFd folder = open_queue_folder(path, name);
    velm::UniqueFd fd = folder ? velm::open_regular_at(folder.get(), name.c_str(), O_RDONLY) : velm::UniqueFd();
    if (!fd) return false;
    velm::UniqueFile fp(fdopen(fd.get(), "r"));
    if (!fp) return false;
    fd.release();  // the stream closes it now
    char line[64];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, fp.get())) found = std::strncmp(line, "R:", 2) == 0;
    return found;
}

// Opens the queue for appending, creating it when missing: a regular file
// with one name, never a link, a FIFO or a second name of another file.
// Every retry counts: a name that keeps existing without opening ends.
int open_queue(const std::string &queue) {
    constexpr int kAppend = O_RDWR | O_APPEND | O_DSYNC;
    for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
        std::string name;
        const velm::UniqueFd folder = open_queue_folder(queue, name);
        velm::UniqueFd fd = folder ? velm::open_regular_at(folder.get(), name.c_str(), kAppend) : velm::UniqueFd();
        if (fd) return fd.release();
        if (errno == EPERM || errno == ELOOP || errno == ENOTDIR) {
            VELM_LOG(LOG_ERR, "refusing %s: not a regular file with one name in root's folder", queue.c_str());
            return -1;
        }
        if (folder && errno != ENOENT) return -1;
        if (folder) {
            fd.reset(openat(folder.get(), name.c_str(), kAppend | O_NOFOLLOW | O_CLOEXEC | O_CREAT | O_EXCL, 0777));
            if (fd) return fd.release();
            if (errno == EEXIST) continue;
        }
        if (errno != EACCES) VELM_LOG(LOG_ERR, "Failed to open %s (%s).", queue.c_str(), std::strerror(errno));
        velm::platform::sleep_seconds(1);
    }
    return -1;
}

// The queue's lock, taken within its limit: false when another holder
// keeps it (a user's open of the queue can hold it for ever).
bool lock_queue(int fd) {
    for (unsigned waited = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; waited += kLockRetryMs) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kLockLimitMs) return false;
        velm::platform::sleep_milliseconds(kLockRetryMs);
    }
    return true;
}

int append_line(const std::string &queue, const std::string &line) {
    const velm::UniqueFd fd(open_queue(queue));
    if (!fd) return VLIBC_FAIL(VELMERR_OPEN);
    int ret = 0;
    if (!lock_queue(fd.get())) {
        VELM_LOG(LOG_ERR, "Failed to lock file. (%s)", std::strerror(errno));
        VLIBC_ERR_SET(VELMERR_LOCK);
        ret = -1;
    } else {
        // Whole or not at all: a cut line would be read as another path.
        if (!velm::append_whole(fd.get(), line)) {
            VELM_LOG(LOG_ERR, "Failed to write data. (%s)", std::strerror(errno));
            VLIBC_ERR_SET(VELMERR_WRITE);
            ret = -1;
        }
        if (flock(fd.get(), LOCK_UN) != 0) VELM_LOG(LOG_ERR, "Failed to unlock file. (%s)", std::strerror(errno));
    }
    return ret;
}

}  // namespace

extern "C" int VELMIndexFindexAdd(const char *szPath, const char *szOldPath, int op) {
    if (!VELMFileIndexIsSupport()) return VLIBC_FAIL(VELMERR_FINDEX_UNSUPPORTED);
    if (!szPath || (op == VELM_INDEX_OP_MOVE && !szOldPath)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Located target;
    if (!locate(szPath, target)) return -1;
    if (!(target.share->status & VELM_SHARE_STATUS_FILEINDEX)) return VLIBC_FAIL(VELMERR_FINDEX_OFF);

    std::string line;
    if (op == VELM_INDEX_OP_MOVE) {
        Located old;
        if (!locate(szOldPath, old)) return -1;
        if (target.in_bin && old.in_bin) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        if (target.in_bin) {
            line = "D:" + old.relative + "\n";
        } else if (old.in_bin) {
            line = "A:" + target.relative + "\n";
        } else {
            line = "N:" + target.relative + ":" + old.relative + "\n";
        }
    } else {
        if (target.in_bin) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        static constexpr const char *kPrefix[] = {nullptr, "a:", "d:", "A:", nullptr, "U:", "D:", nullptr, "R:"};
        if (op < 1 || op > 8 || !kPrefix[op]) return 0;  // nothing to queue
        line = kPrefix[op];
        if (op != VELM_INDEX_OP_REINDEX) line += target.relative;
        line += '\n';
    }

    char queue[4096];
    if (VELMEAPath(nullptr, target.share->szPath, VELM_SHARE_FINDEX_QUEUE, queue, sizeof queue,
                   VELM_EA_MODE_ATTRDIR) != 0)
        return -1;
    // One full re-index is enough, whether queued or being read already.
    if (op == VELM_INDEX_OP_REINDEX && (holds_reindex(queue) || holds_reindex(std::string(queue) + ".tmp"))) return 0;
    return append_line(queue, line);
}
