// File helpers of the sandbox test API.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sandbox.h"

namespace velm::test {
namespace {

// Throws instead of recording a test failure, so a setup step that went wrong does not carry on
// with half its files.
[[noreturn]] void fail(const std::string &what, const std::string &path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// "/etc/space" gives "/etc"; "/etc" and a bare "etc" both give "/".
std::string parent_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// Makes each prefix in turn: "/a/b" makes "/a", then "/a/b". Missing parents get 0755; mode is for
// the last part alone, and only when it is made here.
void make_dir(const std::string &path, mode_t mode) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) == 0) {
            // mkdir's own mode is cut by the umask, so the wanted one is set afterwards.
            if (pos == path.size() && chmod(part.c_str(), mode) != 0) fail("chmod", part);
            continue;
        }
        struct stat st;
        // stat follows links, so a link to a directory will do as a parent.
        if (errno != EEXIST || stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail("mkdir", part);
    }
}

void write_file(const std::string &path, std::string_view content, mode_t mode, uid_t uid, gid_t gid) {
    make_dir(parent_of(path));
    // The old name is removed, not truncated: a link at the path is replaced instead of written
    // through, and a program that has the old file open keeps its content. A directory here makes
    // the call throw.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) fail("replace", path);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("create", path);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            fail("write", path);
        }
        done += static_cast<size_t>(n);
    }
    // Owner first: chown clears set-id bits that the mode may ask for.
    if (fchown(fd, uid, gid) != 0 || fchmod(fd, mode) != 0) {
        close(fd);
        fail("set mode and owner of", path);
    }
    close(fd);
}

// Failures are recorded in the test without stopping it, and what was read so far is returned, ""
// if the file could not be opened.
std::string read_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
        return {};
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
        if (n <= 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return content;
}

bool exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling link exists too.
    return lstat(path.c_str(), &st) == 0;
}

void remove_path(const std::string &path) {
    struct stat st;
    // A path that is already gone is no error. lstat also means that a link to a directory is
    // unlinked, and its target is never entered.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *dir = opendir(path.c_str())) {
            while (struct dirent *entry = readdir(dir)) {
                std::string_view name = entry->d_name;
                if (name != "." && name != "..") remove_path(path + "/" + entry->d_name);
            }
            closedir(dir);
        }
        if (rmdir(path.c_str()) != 0) fail("remove", path);
    } else if (unlink(path.c_str()) != 0) {
        fail("remove", path);
    }
}

// A directory that cannot be opened gives an empty set, and names that begin with a dot are left
// out.
std::set<std::string> dir_entries(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void mount_small_fs(const std::string &dir, size_t bytes) {
    make_dir(dir);
    const std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) fail("mount", dir);
}

// Leaves at most bytes free, in whole blocks: with blocks of 4096, a request for 10000 keeps 2
// blocks, or 8192 bytes. If no more than that is free already, the path is returned but no filler
// is made.
std::string fill_leaving(const std::string &dir, size_t bytes) {
    const std::string filler = dir + "/.filler";
    struct statfs st {};
    if (statfs(dir.c_str(), &st) != 0) fail("statfs", dir);
    const size_t block = static_cast<size_t>(st.f_bsize);
    const size_t keep = bytes / block;
    if (st.f_bavail <= keep) return filler;
    const std::string chunk((static_cast<size_t>(st.f_bavail) - keep) * block, 'f');
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) fail("open", filler);
    const ssize_t n = write(fd, chunk.data(), chunk.size());
    close(fd);
    // A short write counts as a failure, because the space left would then not be what was asked
    // for.
    if (n != static_cast<ssize_t>(chunk.size())) fail("fill", filler);
    return filler;
}

}  // namespace velm::test
