// Appending to a file that other programs read and write, in place, without
// a failure leaving part of the new text behind. The text is gathered first
// and written at the end in one write; a write, sync or close that fails
// takes back only that text, and only while the file still ends with it: a
// line another writer added meanwhile stays, and a file cleared or cut
// meanwhile is never grown back. A reader may see the old file or the old
// file and the whole new text, never a cut line that stays (a crontab
// fragment, a half list).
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
    // Not committed: nothing was written.
    ~Append();
    Append(const Append &) = delete;
    Append &operator=(const Append &) = delete;

    // Opens a regular file for reading and appending, without blocking (a
    // FIFO at the name is refused, never waited on); `create`: a missing file
    // is made (mode 0666 less the umask). A link is followed only when root
    // alone controls it (root_link_target, common/rewrite.h). False with
    // errno set (ENOENT: missing; EISDIR, EINVAL: not a regular file; EPERM,
    // ELOOP: a link that may not be followed).
    [[nodiscard]] bool open(bool create);
    // The file as it is, read from the start.
    FILE *in() const { return in_.get(); }
    // The text to append: it reaches the file only on commit().
    FILE *out() const { return out_.get(); }
    // The length the file had when it was opened.
    off_t length() const { return length_; }
    // Writes the text at the end in one write, syncs and closes; false when
    // any of them or an earlier write to out() failed. What was written of
    // the text is then taken back (append_whole).
    [[nodiscard]] bool commit();

private:
    std::string path_;
    UniqueFd fd_;
    UniqueFile in_;
    UniqueFile out_;
    char *text_ = nullptr;  // out()'s buffer
    size_t size_ = 0;
    off_t length_ = 0;
};

// Appends the whole text to a descriptor opened with O_APPEND, in one write.
// When the write fails or falls short, what it wrote is taken back, only
// while the file still ends with exactly that: the file is never cut below
// another writer's text, and never made longer. False then, with errno from
// the write (ENOSPC for a short one).
[[nodiscard]] bool append_whole(int fd, std::string_view text);

}  // namespace velm
