// Appending to a file that other programs read, in place, without a failure
// leaving part of the new text behind: the file's length is noted before the
// first write, and a write, flush, sync or close that fails cuts the file back
// to it. A reader may see the old file or the old file and the whole new
// text, never a cut line that stays (a crontab fragment, a half list).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/owners.h"

namespace velm {

class Append {
public:
    explicit Append(std::string path) : path_(std::move(path)) {}
    // Not committed: the file is cut back to its old length.
    ~Append();
    Append(const Append &) = delete;
    Append &operator=(const Append &) = delete;

    // Opens a regular file for reading and appending, without blocking (a
    // FIFO at the name is refused, never waited on); `create`: a missing file
    // is made (mode 0666 less the umask). False with errno set (ENOENT:
    // missing; EISDIR, EINVAL: not a regular file).
    [[nodiscard]] bool open(bool create);
    // Reads from the start; every write goes to the end.
    FILE *stream() const { return stream_.get(); }
    // The length the file had when it was opened.
    off_t length() const { return length_; }
    // Flush, sync and close; false when any of them or an earlier write of
    // the stream failed: the file is then cut back to its old length.
    [[nodiscard]] bool commit();

private:
    void cut_back() const;

    std::string path_;
    UniqueFile stream_;
    UniqueFd keep_;  // the cut-back's own descriptor, open past the stream's close
    off_t length_ = 0;
};

// Appends the whole text to an open descriptor (O_APPEND) at once; when the
// write fails or falls short, the file is cut back to the length it had
// before. False then, with errno from the write.
[[nodiscard]] bool append_whole(int fd, std::string_view text);

}  // namespace velm
