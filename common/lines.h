// Reading a stream line by line, whatever the line's length.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// Owns the line buffer; the stream stays the caller's.
class LineReader {
public:
    explicit LineReader(FILE *fp) : fp_(fp) {}
    ~LineReader() { std::free(buf_); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // The next line, newline kept. False at the end of the stream or on a
    // read error (see failed()).
    [[nodiscard]] bool next(std::string_view &line);
    // The next line without its newline, as a C string valid until the next
    // call (its length, NUL bytes inside counted, in *length when given);
    // null at the end of the stream or on a read error.
    [[nodiscard]] char *next_text(size_t *length = nullptr);
    [[nodiscard]] bool failed() const { return std::ferror(fp_) != 0; }

private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
};

// The lines of a descriptor read in whole chunks, not a line at a time
// through stdio: the readers of settings files scan every line of files of
// thousands of keys, and that is several times faster. The descriptor stays
// the caller's.
class TextLines {
public:
    explicit TextLines(int fd) : fd_(fd) {}
    // The next line, newline kept (a last line without one counts), valid
    // until the next call. False at the end or on a read error (failed()).
    [[nodiscard]] bool next(std::string_view &line);
    [[nodiscard]] bool failed() const { return failed_; }

private:
    int fd_;
    std::string buf_;
    size_t start_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};

// The lines of a text (a program's captured output), without their newlines;
// a last line without a newline counts.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velm
