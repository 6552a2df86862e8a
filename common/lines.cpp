/*
 * Cuts input into lines three ways: with getline on a stdio stream, from 64 KiB chunks of a
 * descriptor, or from text already in memory. The views handed out point into the reader's buffer
 * or the caller's text, which must outlive them.
 */
#include "common/lines.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace velm {

bool LineReader::next(std::string_view &line) {
    ssize_t n = getline(&buf_, &cap_, fp_);
    if (n < 0) return false;
    line = std::string_view(buf_, static_cast<size_t>(n));
    return true;
}

char *LineReader::next_text(size_t *length) {
    ssize_t n = getline(&buf_, &cap_, fp_);
    if (n < 0) return nullptr;
    // getline counts the newline: "ab\n" gives 3, cut here to 2; a last line without one keeps its
    // length.
    if (n > 0 && buf_[n - 1] == '\n') buf_[--n] = '\0';
    if (length) *length = static_cast<size_t>(n);
    return buf_;
}

bool TextLines::next(std::string_view &line) {
    for (;;) {
        size_t end = buf_.find('\n', start_);
        if (end != std::string::npos) {
            line = std::string_view(buf_).substr(start_, end + 1 - start_);
            start_ = end + 1;
            return true;
        }
        // A read error ends the lines; a part line before it is not one.
        if (failed_) return false;
        if (eof_) {
            // With "a\nb" the rest is "b"; with "a\n" nothing is left, so no empty line follows.
            if (start_ == buf_.size()) return false;
            line = std::string_view(buf_).substr(start_);
            start_ = buf_.size();
            return true;
        }
        // Keep the part line, then read the next chunk after it.
        buf_.erase(0, start_);
        start_ = 0;
        char chunk[65536];
        ssize_t n;
        do n = read(fd_, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n < 0) failed_ = true;
        else if (n == 0) eof_ = true;
        else buf_.append(chunk, static_cast<size_t>(n));
    }
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // The newline goes with its line: "a\n\nb" gives "a", "" and "b".
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}  // namespace velm
