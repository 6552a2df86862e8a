#include "common/lines.h"

#include <sys/types.h>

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
    if (n > 0 && buf_[n - 1] == '\n') buf_[--n] = '\0';
    if (length) *length = static_cast<size_t>(n);
    return buf_;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}  // namespace velm
