// Name checks and tool runs shared by the LVM operations.
#include <cstdlib>
#include <cstring>

#include "common/lines.h"
#include "storage/lvm/internal.h"

namespace velm::storage::lvm {

// Accepts 1 to 127 characters from the listed set. A leading '-' is refused because a tool would
// read it as an option, and "." and ".." because they would point to another directory once joined
// to a path.
bool is_lvm_name(std::string_view name) {
    if (name.empty() || name.size() > 127 || name[0] == '-' || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '_' || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Accepts a plain name, or an absolute path in which each component passes is_lvm_name.
// "/dev/vg1/" passes because the loop ends on the empty rest, while "/dev//vg1" fails on its empty
// component and "vg1/data" on its slash.
bool is_lvm_arg(std::string_view arg) {
    if (arg.empty() || arg.size() > 255) return false;
    if (arg[0] != '/') return is_lvm_name(arg);
    arg.remove_prefix(1);
    while (!arg.empty()) {
        size_t slash = arg.find('/');
        if (!is_lvm_name(arg.substr(0, slash))) return false;
        if (slash == std::string_view::npos) break;
        arg.remove_prefix(slash + 1);
    }
    return true;
}

bool run_quiet(const std::vector<std::string> &argv) { return run_tool(argv) == 0; }

// The old contents of lines are dropped even when the run fails. Success with no lines means that
// the tool printed nothing.
bool read_lines(const std::vector<std::string> &argv, std::vector<std::string> &lines) {
    lines.clear();
    std::string out;
    if (run_tool_read(argv, out) < 0) return false;
    for (std::string_view line : velm::split_lines(out)) lines.emplace_back(line);
    return true;
}

// Runs of separators count as one and empty pieces vanish: " a||b" split at " |" gives "a" and
// "b". Positions therefore shift when a column is empty.
std::vector<std::string> split_any(std::string_view text, std::string_view seps) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(seps, pos)) != std::string_view::npos) {
        size_t end = text.find_first_of(seps, pos);
        if (end == std::string_view::npos) end = text.size();
        pieces.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

// Keeps empty pieces, so "a||b" gives "a", "" and "b". Even an empty text yields one piece, which
// lets callers read element 0 unchecked.
std::vector<std::string> split_each(std::string_view text, char sep) {
    std::vector<std::string> pieces;
    for (;;) {
        size_t end = text.find(sep);
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::string_view trim_blank(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Cuts the text to fit and terminates it: "abcdef" in a field of 4 becomes "abc". A size of 0
// writes nothing.
void copy_field(char *field, size_t size, std::string_view text) {
    if (size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Reading stops at the first character that is not a digit, so "4096B" gives 4096, and a text
// without a number gives 0.
uint64_t decimal_prefix(const std::string &text) { return std::strtoull(text.c_str(), nullptr, 10); }

// "/dev/vg<N>" or "/dev/vg<N>/<volume>" (a trailing '/' reads as the bare
// group). Only digits make the number and only an LVM name the volume, so a
// parsed path never leaves the group's directory.
bool parse_vg_path(std::string_view path, int &number, std::string &volume) {
    constexpr std::string_view kPrefix = "/dev/vg";
    if (!path.starts_with(kPrefix)) return false;
    path.remove_prefix(kPrefix.size());
    size_t digits = 0;
    while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
    // Nine digits at most keep the value below the limit of a 32-bit int.
    if (digits == 0 || digits > 9) return false;
    // The number is stored before the rest is checked, so the outputs count only when the result
    // is true.
    number = atoi(std::string(path.substr(0, digits)).c_str());
    path.remove_prefix(digits);
    volume.clear();
    if (path.empty() || path == "/") return true;
    if (path[0] != '/' || !is_lvm_name(path.substr(1)) || path.size() - 1 >= 257) return false;
    volume = path.substr(1);
    return true;
}

}  // namespace velm::storage::lvm
