/*
 * Reads small files whole and rewrites the sandbox's control files. Control files go through read
 * and update, which coordinate between processes with flock on the file itself. Other files are
 * read without a lock, either directly or through a per-process cache that a mutex guards and a
 * stat validates on each call. A file that cannot be opened reads as empty.
 */
#include "devices/control.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "devices/devices.h"

namespace velm::platform::control {
namespace {

std::string path_of(std::string_view name) { return std::string(kControlDir) + "/" + std::string(name); }

// Reads at explicit offsets, so the descriptor's own position neither matters nor moves. An error
// other than EINTR ends the loop like end of file, returning what was gathered so far.
std::string read_all(int fd) {
    std::string content;
    char buffer[4096];
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::string read_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string content = read_all(fd);
    close(fd);
    return content;
}

std::string cached_file(const std::string &path, bool *exists) {
    struct Entry {
        dev_t dev;
        ino_t ino;
        off_t size;
        timespec changed;
        std::string content;
    };
    static std::mutex lock;
    static std::unordered_map<std::string, Entry> cache;
    struct stat st;
    if (exists) *exists = stat(path.c_str(), &st) == 0;
    else if (stat(path.c_str(), &st) != 0) return {};
    if (exists && !*exists) return {};
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache.find(path);
    // Device and inode reveal a file replaced by another under the same path; the change time
    // reveals a rewrite in place that kept the size.
    if (it != cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        it->second.size == st.st_size && it->second.changed.tv_sec == st.st_ctim.tv_sec &&
        it->second.changed.tv_nsec == st.st_ctim.tv_nsec)
        return it->second.content;
    std::string content = read_file(path);
    // Change times come from a coarse clock: a file changed within the last
    // few milliseconds may change again under the same time and size, so
    // it is kept only once it has been still for longer than that.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Changed at 10.990 s and read at 11.020 s: 1000 ms - 970 ms = 30 ms, below the 50 ms limit,
    // so the content is not kept.
    const long long still_ns = (now.tv_sec - st.st_ctim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_ctim.tv_nsec);
    // The entry carries the stat taken before the read. If the file changed in between, the next
    // call's stat differs and the file is read again.
    if (still_ns > 50 * 1000000LL) cache[path] = Entry{st.st_dev, st.st_ino, st.st_size, st.st_ctim, content};
    else cache.erase(path);
    return content;
}

bool present() {
    struct stat st;
    return stat(kControlDir, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string read(std::string_view name) {
    int fd = open(path_of(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    flock(fd, LOCK_SH);
    std::string content = read_all(fd);
    close(fd);
    return content;
}

// `change` runs while the lock is held, so it must not call update for the same name: the second
// open would wait for the first one's lock forever.
void update(std::string_view name, const std::function<std::string(const std::string &)> &change) {
    int fd = open(path_of(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string content = change(read_all(fd));
    // The old content is dropped only after `change` has returned, since it is computed from that
    // content.
    if (ftruncate(fd, 0) == 0) {
        size_t done = 0;
        while (done < content.size()) {
            ssize_t n = pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    close(fd);  // releases the lock
}

}  // namespace velm::platform::control
