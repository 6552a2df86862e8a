// Root below folders that other users can write (a volume, a share,
// "@attrdir", a service's data folder): any component of a path there can be
// swapped for a link, or a whole folder on the way replaced, between a check
// and a use. Such paths are walked from "/" one component at a time with
// openat and O_NOFOLLOW, and the work is then done on the descriptors.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/owners.h"

namespace velm {

// A folder reached by a walk.
struct WalkedDir {
    UniqueFd fd;
    // No user but root can change where the walked path leads: every folder
    // on the way is root's and either writable by no one else or sticky with
    // root's own entry in it (entry_pinned).
    bool pinned = false;
    explicit operator bool() const { return static_cast<bool>(fd); }
};

// Whether an entry (status `entry`) of a folder (status `dir`) stays where it
// is as long as root leaves it: the folder is root's and no one else may
// write it, or it is sticky and the entry is root's too.
[[nodiscard]] bool entry_pinned(const struct stat &dir, const struct stat &entry);

// Opens the folder at the absolute `path` from "/", every component with
// openat(O_DIRECTORY | O_NOFOLLOW): a link anywhere on the way is refused
// (ELOOP), as is a component that is not a folder (ENOTDIR) and a "." or
// ".." component (EINVAL); empty components (doubled or trailing '/') are
// skipped. Nothing invalid yields a walked folder with a closed descriptor
// and errno set.
[[nodiscard]] WalkedDir walk_dir(std::string_view path);

// The same below the open folder `dir` (`dir_pinned`: whether the path to
// `dir` itself is pinned); an empty `relative` gives `dir` again.
[[nodiscard]] WalkedDir walk_dir_at(int dir, std::string_view relative, bool dir_pinned);

// An absolute path split into its folder, walked as above, and its last
// component, for the caller to act on with the *at calls and O_NOFOLLOW.
struct WalkedName {
    WalkedDir dir;
    std::string name;
};
// false with errno when the folder cannot be walked or the path names no
// component ("/", "", a last component "." or "..": EINVAL).
[[nodiscard]] bool walk_to_name(std::string_view path, WalkedName &out);

// Opens the regular file `name` of the open folder `dir` (AT_FDCWD: a path)
// with `flags` (O_CREAT is not allowed here), never through a link and
// without a FIFO holding the open up, and keeps it only when it is a
// regular file with a single name; its status flags are then `flags`'
// (O_NONBLOCK dropped unless asked for). The descriptor, or none with errno
// (EPERM: a link, a FIFO or device, a folder, a file with another name).
// For root below folders others can write; a settings file of the
// system's own is opened with open_regular (common/rewrite.h).
[[nodiscard]] UniqueFd open_regular_at(int dir, const char *name, int flags);

namespace detail {
// The one open that never waits, under open_regular, open_regular_at,
// open_text_stream and chmod_nofollow (use those): opens `name`
// of `dir` with `flags` | O_NONBLOCK | O_CLOEXEC, so that a FIFO at the
// name cannot hold the open up, and reads its status into `st`. The
// descriptor, O_NONBLOCK still set, or none with errno.
[[nodiscard]] UniqueFd open_nonblocking(int dir, const char *name, int flags, mode_t mode, struct stat &st);
}  // namespace detail

// Makes a folder of this process's user that no one else may enter (0700)
// under a fresh name "<prefix>XXXXXX" in the open folder `dir`, which other
// users may write: work by name inside it is safe although the folder around
// it is not. The open folder (its name in `name`), or none with errno.
[[nodiscard]] UniqueFd make_private_dir_at(int dir, std::string_view prefix, std::string &name);

}  // namespace velm
