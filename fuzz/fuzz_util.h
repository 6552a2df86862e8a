// Helpers of the fuzz targets only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/owners.h"
#include "common/rewrite.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

namespace velm::fuzz {

// Reports the broken invariant where a crash report or the replay test shows
// it, then aborts so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *target, const char *what) {
    std::fprintf(stderr, "velm fuzz %s: invariant broken: %s\n", target, what);
    std::abort();
}

// A private scratch file holding the input, removed when done.
class ScratchFile {
public:
    ScratchFile(const uint8_t *data, size_t size) {
        const char *dir = std::getenv("TMPDIR");
        if (!file_.create(std::string(dir && *dir ? dir : "/tmp") + "/velm_fuzz.XXXXXX")) fail("scratch", "mkstemp");
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(file_.fd(), data + done, size - done);
            if (n <= 0) fail("scratch", "write");
            done += static_cast<size_t>(n);
        }
        if (!file_.close()) fail("scratch", "close");
    }
    const char *path() const { return file_.path().c_str(); }

private:
    TempFile file_;
};

// A private scratch directory, removed with what the harness put in it.
class ScratchDir {
public:
    ScratchDir() {
        const char *dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/velm_fuzz.XXXXXX";
        if (!mkdtemp(path_.data())) fail("scratch", "mkdtemp");
    }
    ~ScratchDir() {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) std::remove(it->c_str());
        rmdir(path_.c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    // Writes (or replaces) a file or makes a directory below the scratch
    // directory; `name` is relative.
    std::string put(const std::string &name, std::string_view content) {
        std::string path = path_ + "/" + name;
        FILE *fp = std::fopen(path.c_str(), "wb");
        if (!fp || std::fwrite(content.data(), 1, content.size(), fp) != content.size() || std::fclose(fp) != 0)
            fail("scratch", "write");
        remember(path);
        return path;
    }
    void make_dir(const std::string &name) {
        std::string path = path_ + "/" + name;
        if (mkdir(path.c_str(), 0755) != 0) fail("scratch", "mkdir");
        remember(path);
    }

private:
    void remember(const std::string &path) {
        for (const auto &known : files_)
            if (known == path) return;
        files_.push_back(path);
    }
    std::string path_;
    std::vector<std::string> files_;
};

inline std::string read_whole(const char *path) {
    std::string text;
    FILE *fp = std::fopen(path, "rb");
    if (!fp) fail("scratch", "reopen");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
    std::fclose(fp);
    return text;
}

// A list and a hash with room for a first few items.
struct ListOwner : SzListOwner {
    ListOwner() : SzListOwner(VLIBCSzListAlloc(1024)) {}
};
struct HashOwner : SzHashOwner {
    HashOwner() : SzHashOwner(VLIBCSzHashAlloc(1024)) {}
};

// True when a writer can put the text on one line unchanged.
inline bool one_line(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace velm::fuzz
