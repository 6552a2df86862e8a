// Replacing a file atomically: the new content goes to a scratch file on the
// same file system, which is synced and then renamed over the old file. A
// reader sees the old file or the new one, never half of either, and every
// failure leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/owners.h"

namespace velm {

// Opens a settings or text file without ever waiting: O_NONBLOCK is added to
// `flags`, so a FIFO planted at the name cannot hold the caller, and anything
// but a regular file is refused (errno EISDIR for a folder, EINVAL for the
// rest). An invalid descriptor with errno set on failure. For the system's
// own files; below folders others can write, open_regular_at (root_walk.h).
[[nodiscard]] UniqueFd open_regular(const char *path, int flags, mode_t mode = 0);
// A read stream ("r") for the readers of settings and text files: the open
// never waits (a FIFO planted at the name with no writer reads as empty),
// and reads then block as usual, so that a file served through a pipe (a
// device attribute) is read whole. Null with errno on failure.
[[nodiscard]] UniqueFile open_text_stream(const char *path);
// The same open as a descriptor, for readers that read whole chunks
// (TextLines in lines.h). Invalid, with errno, on failure.
[[nodiscard]] UniqueFd open_text_fd(const char *path);

// A file made by mkstemp that removes itself unless it was renamed into
// place.
class TempFile {
public:
    TempFile() = default;
    // `pattern` ends in "XXXXXX"; check the result with bool.
    explicit TempFile(std::string pattern) { (void)create(std::move(pattern)); }
    ~TempFile() { remove(); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Makes a new file (a file made before is removed first); false when
    // mkstemp failed.
    [[nodiscard]] bool create(std::string pattern);
    // Takes over a file that a library made by name (a file held before is
    // removed first): it is opened, never through a link, and from then on
    // removed unless renamed into place. False (errno set) when it cannot
    // be opened; the file is then left as it was.
    [[nodiscard]] bool adopt(std::string path);
    explicit operator bool() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    // The open descriptor (-1 once closed).
    int fd() const { return fd_.get(); }
    // A stdio stream on a descriptor of its own (null on failure): close it
    // (and check that close) before rename_to().
    [[nodiscard]] UniqueFile stream(const char *mode = "w") const;
    // Closes the descriptor; false when the close reported an error.
    [[nodiscard]] bool close() { return fd_.close(); }
    // Renames the file over `target`; from then on it is no longer removed.
    [[nodiscard]] bool rename_to(const char *target);
    // Closes and removes the file now (also done by the destructor).
    void remove();

private:
    std::string path_;
    UniqueFd fd_;
};

// Rewrites one file: open() opens the old content (in()) and the new one
// (out()); commit() puts the new one in place.
class Rewrite {
public:
    // What a file that does not exist yet becomes.
    enum class Missing {
        Fail,          // VELMERR_OPEN
        DefaultOwner,  // the process's owner and default mode
        RealOwner0644, // the process's real user and group, mode 0644
    };
    // The old file's owner and permission bits go to the new file.
    static constexpr mode_t kKeepMode = static_cast<mode_t>(-1);

    struct Options {
        // kKeepMode, or these permission bits whatever the old file had (the
        // new file then belongs to this process).
        mode_t mode = kKeepMode;
        // The folder of the scratch file; it must be on the file's file
        // system. Empty: beside the file, as "<file>.XXXXXX".
        std::string scratch_dir;
        // Sync the new file before the rename (and the folder after it).
        bool sync = true;
        // The source name the error record carries, so that a failure is
        // reported as the caller's own; null: "file_rewrite".
        const char *source = nullptr;
        // A fresh file that owes nothing to the old one: open() neither
        // opens nor checks the old file (in() is null, existed() false,
        // `missing` does not matter), and the new file belongs to this
        // process with `mode` (kKeepMode: the default mode). For content
        // that must not inherit a looser mode or another owner, such as
        // secrets. A link root alone controls is written through as for
        // any rewrite; any other link at the name is replaced by the new
        // file (neither followed nor refused: "/etc/resolv.conf" may link
        // into "/tmp", and name resolution must go on working).
        bool fresh = false;
        // With `fresh`: the name itself is replaced, a link there included,
        // and nothing it names is ever written. Only for a name that links
        // into shared data, such as "/etc/localtime" into the zone database.
        bool replace_link = false;
    };

    explicit Rewrite(std::string path) : Rewrite(std::move(path), Options()) {}
    Rewrite(std::string path, Options options);
    ~Rewrite();
    Rewrite(const Rewrite &) = delete;
    Rewrite &operator=(const Rewrite &) = delete;

    // Opens the old file (without blocking) and the scratch file; false with
    // the record set (VELMERR_OPEN, VELMERR_STAT) and errno telling why
    // (ENOENT: missing, EISDIR: a folder, EINVAL: another non-regular file,
    // such as a FIFO; EPERM, ELOOP: a link that may not be followed). Only a
    // file that does not exist counts as missing: any other open failure is
    // an error. A name that is a link root alone controls (root_link_target)
    // is written through: the file it names is rewritten beside itself (a
    // link that names nothing: that file is missing; anything but a regular
    // file there is refused), and the link stays. Any other link is refused,
    // or replaced by a `fresh` rewrite; `replace_link` replaces any link.
    [[nodiscard]] bool open(Missing missing = Missing::Fail);
    // The old content (null when the file was missing) and the new one.
    FILE *in() const { return in_.get(); }
    FILE *out() const { return out_.get(); }
    bool existed() const { return existed_; }
    // The scratch file's name, for a program that writes the new content by
    // name (into the file, not replacing it); what it wrote is committed
    // with the rest.
    const std::string &scratch_path() const { return temp_.path(); }
    // Hands every line of the old file (none when it was missing), newline
    // kept, to `edit`, which writes what stays to out() and returns the
    // changes it made. The total, or -1 on the editor's failure or a read
    // error (`read_error`).
    [[nodiscard]] int each_line(const std::function<int(std::string_view line)> &edit, int read_error);
    // Ends an edit: without changes the file stays as it was (VELMERR_NOT_FOUND,
    // 0); otherwise the rewrite is committed: `changes`, or -1.
    [[nodiscard]] int finish(int changes);
    // Flush, sync, owner and mode, close, rename; false with the record set
    // (VELMERR_WRITE, VELMERR_RENAME) and the old file untouched.
    [[nodiscard]] bool commit();
    // Drops the scratch file now (also done by the destructor).
    void discard();

    // The whole new content in one call: 0, or -1 with the record set.
    [[nodiscard]] static int replace(const char *path, std::string_view content, Missing missing, Options options);

private:
    void fail(int code, int line) const;

    std::string path_;
    Options options_;
    TempFile temp_;
    UniqueFile in_;
    UniqueFile out_;
    bool existed_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t mode_ = 0;
    bool chown_ = false;
};

// The file a configuration file's name stands for: the name itself unless it
// is a link; a link (and each link it leads to) only when it is root's and
// every folder above it and above the file it names belongs to root and is
// writable by no one else, so that no other user can re-point it. None when
// a link may not be followed (errno EPERM; ELOOP after eight links).
[[nodiscard]] std::optional<std::string> root_link_target(const std::string &path);

// Edits a file with the ordinary path operations (key, section and line
// setters) without a failure leaving it half-edited: the edits go to a
// private copy beside it, with its content, owner and mode, and commit()
// puts the copy in place in one rename after a sync. An edit that fails
// midway simply drops the copy (also done by the destructor), and every
// change of the edit lands or none does.
class EditCopy {
public:
    // `source`: the name the error record carries (null: "file_rewrite").
    explicit EditCopy(std::string path, const char *source = nullptr);
    EditCopy(const EditCopy &) = delete;
    EditCopy &operator=(const EditCopy &) = delete;

    // Makes the copy; false with the record set (VELMERR_OPEN: missing, not
    // a regular file, or a link another user could re-point; VELMERR_READ,
    // VELMERR_WRITE) and nothing left behind. A link root alone controls is
    // followed (root_link_target): the file it names is edited, the link stays.
    [[nodiscard]] bool open();
    // The copy's path, for the edits.
    const char *path() const { return copy_.path().c_str(); }
    // Syncs the edited copy and renames it over the file; false with the
    // record set (VELMERR_WRITE, VELMERR_RENAME) and the file untouched.
    [[nodiscard]] bool commit();

private:
    void fail(int code, int line) const;

    std::string target_;
    const char *source_;
    TempFile copy_;
};

// A file's bytes before a change of several steps: a step that fails puts
// them back, so that the failed call leaves the file as it was.
class SavedFile {
public:
    // `source`: the name the error record carries (null: "file_rewrite").
    explicit SavedFile(const char *path, const char *source = nullptr) : path_(path), source_(source) {}
    // False with the record set when the file cannot be read (a missing
    // file is saved as missing).
    [[nodiscard]] bool read();
    // Replaces the file whole with the saved bytes (its owner and mode
    // kept), or removes the file the change made; false on failure.
    [[nodiscard]] bool put_back() const;
    bool existed() const { return existed_; }

private:
    const char *path_;
    const char *source_;
    bool existed_ = false;
    std::string content_;
};

}  // namespace velm
