// Private helpers shared by the core library's file operations: line reading,
// the key/value line rules, the temporary-file rewrite, and the checks every
// line writer makes before it puts outside text into a file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velm/core/file.h"
#include "velm/core/strhash.h"

namespace velm::core {

// ---- text rules ----

// Blanks at both ends (tab, newline, carriage return, space) removed, then
// one pair of enclosing double quotes.
std::string_view trim_value(std::string_view text);
// Only tab, newline, carriage return and space at both ends.
std::string_view trim_blanks(std::string_view text);
// '#' or ';' in the first column.
inline bool is_comment_line(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}
// The line without its trailing newline.
inline std::string_view without_newline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}
// The key of a key line: the first non-empty field between '=' characters,
// trimmed. A comment line has no key.
std::optional<std::string_view> line_key(std::string_view line);
// True when the line is a key line of the key. Most lines are passed over
// without applying the whole rule.
bool is_key_line(std::string_view line, std::string_view key);
// The trimmed text after the first '='; none when the line has no '=' or
// nothing at all follows it.
std::optional<std::string_view> line_value(std::string_view line);

// A line break inside outside text would become a new line of the file.
inline bool has_line_break(const char *text) {
    if (!text) return false;
    for (const char *p = text; *p; ++p)
        if (*p == '\n' || *p == '\r') return true;
    return false;
}
// Section names also must not close their header early.
inline bool is_bad_section_name(const char *name) {
    return has_line_break(name) || std::string_view(name).find(']') != std::string_view::npos;
}
// True when some key or value of the hash holds a line break (a null hash
// holds none). Sets nothing.
bool hash_has_line_break(VLIBCSzHash *hash);
// A two-"%s" line format ("%s", '=', "%s", newline) with no other conversion.
bool is_line_format(const char *format);

// ---- reading ----

// Reads a stream line by line, newline kept, whatever the line's length.
class LineReader {
public:
    explicit LineReader(FILE *fp) : fp_(fp) {}
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    // False at the end of the stream or on a read error (see failed()).
    bool next(std::string_view &line);
    bool failed() const { return std::ferror(fp_) != 0; }

private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
};

// What a reader or an editor does with one line (newline kept): a count of
// what it did (readers: 0 to stop, above 0 to go on), or -1 to stop with the
// record set.
using LineVisit = std::function<int(std::string_view line)>;

// Hands the lines of a file to `visit` until it stops. 0 when done, -1 on the
// visitor's failure, when the file cannot be opened (VELMERR_OPEN) or on a
// read error (VELMERR_READ).
int for_each_line(const char *path, const LineVisit &visit);

// Owns a stdio stream.
class File {
public:
    File() = default;
    explicit File(FILE *fp) : fp_(fp) {}
    ~File() { reset(); }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    FILE *get() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }
    void reset(FILE *fp = nullptr) {
        if (fp_) std::fclose(fp_);
        fp_ = fp;
    }
    // Gives the stream up to the caller (who closes it).
    FILE *release() {
        FILE *fp = fp_;
        fp_ = nullptr;
        return fp;
    }

private:
    FILE *fp_ = nullptr;
};

// Writes the whole view; false on a write error.
inline bool write_text(FILE *out, std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}
// Writes one line through a checked line format.
bool write_formatted(FILE *out, const char *format, const char *key, const char *value);

// ---- the temporary-file rewrite ----

// Replaces a file by a new content written to "<file>.XXXXXX" beside it: the
// new file gets the old one's owner and permission bits and is synced before
// it is renamed over the old one. Until commit() succeeds the old file is
// untouched, and the temporary removes itself on every other way out.
class Rewrite {
public:
    // What a file that does not exist yet becomes.
    enum class Missing {
        Fail,          // VELMERR_OPEN
        DefaultOwner,  // the process's owner and default mode
        RealOwner0644, // the process's real user and group, mode 0644
    };

    explicit Rewrite(const char *path) : path_(path) {}
    ~Rewrite();
    Rewrite(const Rewrite &) = delete;
    Rewrite &operator=(const Rewrite &) = delete;

    // Opens the old file and the temporary; false with the record set
    // (VELMERR_OPEN, VELMERR_STAT). Only a file that does not exist counts
    // as missing: any other open failure is an error.
    bool open(Missing missing = Missing::Fail);
    // The old content (null when the file was missing) and the new one.
    FILE *in() const { return in_.get(); }
    FILE *out() const { return out_; }
    bool existed() const { return existed_; }
    // Hands every line of the old file (none when it was missing) to `edit`,
    // which writes what stays to out() and returns the changes it made. The
    // total, or -1 on the editor's failure or a read error (`read_error`).
    int each_line(const LineVisit &edit, int read_error);
    // Ends an edit: without changes the file stays as it was (VELMERR_NOT_FOUND,
    // 0); otherwise the rewrite is committed: `changes`, or -1.
    int finish(int changes);
    // Flush, sync, owner and mode, close, rename; false with the record set
    // (VELMERR_WRITE, VELMERR_RENAME) and the old file untouched.
    bool commit();
    // Drops the temporary now (also done by the destructor).
    void discard();

private:
    std::string path_;
    std::string temp_;
    File in_;
    FILE *out_ = nullptr;
    bool existed_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t mode_ = 0;
    bool chown_ = false;
};

// ---- sections ----

// Adds the pairs of the first section of that name to the hash. Returns the
// number of pairs read (0 when the section is missing or empty), or -1 with
// the record set.
int read_section_pairs(const char *file, const char *section, VLIBCSzHash **hash);

// ---- lines ----

// The 1-based number of the first (flags 0x1: last) line that matches, with
// the stream rewound for the rewrite; 0 with VELMERR_NOT_FOUND when none does,
// -1 with VELMERR_READ on a read error.
long find_matching_line(FILE *in, const char *pattern, int flags);

}  // namespace velm::core

// ---- named locks ----

namespace velm::core {

// One entry of the process-wide lock table.
struct VLIBC_LOCK_ENTRY {
    FILE *fp;            // open while this process holds the lock
    const char *szPath;  // the lock file
    unsigned bit;
    int refCount;
    int flockMode;
};
// The table in the order in which locks are taken; 28 entries and a last one
// whose bit is 0.
VLIBC_LOCK_ENTRY *lock_table();
inline constexpr const char kLockDir[] = "/tmp/lock";

// A plain file name: not empty, no '/', not "." or "..". Names from outside
// that become part of a path must be one.
inline bool is_plain_name(const char *name) {
    std::string_view n = name ? name : "";
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos;
}

}  // namespace velm::core
