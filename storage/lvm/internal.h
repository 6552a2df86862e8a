// Private helpers of the LVM code: the checks that guard names reaching the
// LVM tools, and running the tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/internal.h"
#include "velm/storage/lvm.h"

namespace velm::storage::lvm {

// An LVM object name: letters, digits and "+_.-", not beginning with '-',
// neither "." nor "..".
bool is_lvm_name(std::string_view name);
// A group, volume or device as a tool argument: an LVM name or an absolute
// path whose every component is one. Nothing else reaches a tool, so no
// argument can become an option or leave /dev through "..".
bool is_lvm_arg(std::string_view arg);
// "/dev/vg<N>" or "/dev/vg<N>/<volume>" (a trailing '/' reads as the bare
// group) into the number and the volume name (empty for a bare group); false
// for any other form.
bool parse_vg_path(std::string_view path, int &number, std::string &volume);

// Runs a tool with its output on /dev/null; true for exit status 0.
bool run_quiet(const std::vector<std::string> &argv);
// Runs a listing tool and splits its output into lines (newline removed).
// False only when the tool could not be run or was killed.
bool read_lines(const std::vector<std::string> &argv, std::vector<std::string> &lines);

// The non-empty pieces of `text` between any of the separator characters.
std::vector<std::string> split_any(std::string_view text, std::string_view seps);
// Every piece between single separators, empty ones included.
std::vector<std::string> split_each(std::string_view text, char sep);
// `text` without leading and trailing blanks, tabs, CRs and LFs.
std::string_view trim_blank(std::string_view text);

// The logical volumes of a "lv_name|lv_uuid|lv_size" listing of the group
// `vg_path`, in the listing's order; a row of empty fields is skipped, a
// row of one or two fields fails the whole listing (-1, `*list_out` left
// alone). 0.
int parse_lv_lines(const char *vg_path, const std::vector<std::string> &lines, LVM_LV_INFO **list_out);

// Copies text into a fixed field, truncating and always terminating.
void copy_field(char *field, size_t size, std::string_view text);

// Unsigned decimal prefix of `text` (a unit suffix ends it); 0 when none.
uint64_t decimal_prefix(const std::string &text);

}  // namespace velm::storage::lvm
