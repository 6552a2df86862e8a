// Private helpers shared by the core library's file operations: the
// key/value line rules, the line walk, and the checks every line writer makes
// before it puts outside text into a file. Line reading, the stream owner and
// the atomic rewrite come from common/.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/lines.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"

namespace velm::core {

using velm::LineReader;
using velm::Rewrite;
using velm::UniqueFile;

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
[[nodiscard]] std::optional<std::string_view> line_key(std::string_view line);
// True when the line is a key line of the key. Most lines are passed over
// without applying the whole rule.
bool is_key_line(std::string_view line, std::string_view key);
// The trimmed text after the first '='; none when the line has no '=' or
// nothing at all follows it.
[[nodiscard]] std::optional<std::string_view> line_value(std::string_view line);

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
// A key that, trimmed as the readers trim it, begins as a comment: written
// as "key=value" it would be a comment line, never read back as the key.
inline bool starts_like_comment(const char *key) {
    const std::string_view trimmed = key ? trim_blanks(key) : std::string_view{};
    return trimmed.starts_with('#') || trimmed.starts_with(';');
}
// A key one writer may put into a line: no line break, no '=' (the readers
// split at the first one, so "a=b" would set `a`) and not a comment.
inline bool is_bad_key(const char *key) {
    return has_line_break(key) || (key && std::string_view(key).find('=') != std::string_view::npos) ||
           starts_like_comment(key);
}
// True when some pair of the hash holds a line break, or a key is bad (a
// null hash holds none). Sets nothing.
[[nodiscard]] bool hash_has_bad_pair(VLIBCSzHash *hash);
// A key whose text, once trimmed as the readers trim it, begins with '[':
// written as "key=value" it would be read as the start of another section.
inline bool starts_like_header(const char *key) {
    return key && trim_blanks(key).starts_with('[');
}
// The pairs of a section to be written: a line break anywhere, a key that
// holds '=' or starts like a header. A key that starts like a comment is
// what the section reader returns for the section's own comment lines: the
// section writers keep those lines, so such pairs are allowed here. Sets
// nothing.
[[nodiscard]] bool hash_breaks_section(VLIBCSzHash *hash);
// Writes a section header (when named) and the pairs of the hash, as
// VLIBCSzHash2File does; with `skip_comments` the pairs whose key starts
// like a comment are passed over (a rewrite that keeps the section's comment
// lines in place would otherwise write them twice).
[[nodiscard]] int write_section(FILE *out, const char *section, const VLIBCSzHash *hash, const char *format,
                                bool skip_comments);
// A two-"%s" line format ("%s", '=', "%s", newline) with no other conversion.
[[nodiscard]] bool is_line_format(const char *format);

// ---- reading ----

// What a reader or an editor does with one line (newline kept): a count of
// what it did (readers: 0 to stop, above 0 to go on), or -1 to stop with the
// record set.
using LineVisit = std::function<int(std::string_view line)>;

// Hands the lines of a file to `visit` until it stops. 0 when done, -1 on the
// visitor's failure, when the file cannot be opened (VELMERR_OPEN) or on a
// read error (VELMERR_READ).
[[nodiscard]] int for_each_line(const char *path, const LineVisit &visit);

// Writes the whole view; false on a write error. A write error also stays
// on the stream, where Rewrite::commit() finds it, so an edit may write line
// after line and leave the check to the commit: these two are not
// [[nodiscard]].
inline bool write_text(FILE *out, std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), out) == text.size();
}
// Writes one line through a checked line format.
bool write_formatted(FILE *out, const char *format, const char *key, const char *value);

// ---- sections ----

// Adds the pairs of the first section of that name to the hash. Returns the
// number of pairs read (0 when the section is missing or empty), or -1 with
// the record set.
[[nodiscard]] int read_section_pairs(const char *file, const char *section, VLIBCSzHash **hash);

// ---- lines ----

// The 1-based number of the first (flags 0x1: last) line that matches, with
// the stream rewound for the rewrite; 0 with VELMERR_NOT_FOUND when none does,
// -1 with VELMERR_READ on a read error.
[[nodiscard]] long find_matching_line(FILE *in, const char *pattern, int flags);

}  // namespace velm::core

// ---- named locks ----

namespace velm::core {

// One entry of the process-wide lock table.
struct LockEntry {
    FILE *fp;            // open while this process holds the lock
    const char *path;    // the lock file
    unsigned bit;
    int ref_count;
    int flock_mode;
};
// The table in the order in which locks are taken; 28 entries and a last one
// whose bit is 0.
LockEntry *lock_table();
inline constexpr const char kLockDir[] = "/tmp/lock";

// A plain file name: not empty, no '/', not "." or "..". Names from outside
// that become part of a path must be one.
[[nodiscard]] inline bool is_plain_name(const char *name) {
    std::string_view n = name ? name : "";
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos;
}

}  // namespace velm::core
