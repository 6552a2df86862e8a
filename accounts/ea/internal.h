// Private helpers of the extended-attribute folders.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>

namespace velm::ea {

// Longest path, terminating null included.
constexpr size_t kPathMax = 4096;

// The path without one trailing '/'.
inline std::string_view without_trailing_slash(std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Folder part (up to and including the last '/', empty when none) and the
// last component.
inline std::string_view folder_part(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}
inline std::string_view last_component(std::string_view path) {
    return path.substr(folder_part(path).size());
}

// A name cut to the flat form's limit, with a check character and its short
// extension kept.
std::string shorten_name(std::string_view name);

// dir/@attrdir (flat) or dir/@attrdir/name of a path without trailing '/'.
std::string dir_path(bool flat, std::string_view path);

// Copies the text with its null into the caller's buffer; false with 0xC300
// and ENAMETOOLONG when it does not fit (or exceeds the path limit).
bool copy_out(const std::string &text, char *buf, int size);

// Creates one "@attrdir" folder (the caller is root already).
int make_ea_dir(const char *path);

// Writes the value into the file's "rsrc" fork with setxattr's flags.
int resource_fork_set(const char *path, const void *value, size_t size, int flags);

}  // namespace velm::ea
