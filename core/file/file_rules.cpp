/*
 * Holds the rules that decide how a key/value line is read and which outside text may go into one.
 * Finding a key trims blanks first and then one pair of quotes, and the readers and the writers
 * both go through these functions, so they agree on what a line's key is. The views handed back
 * point into the caller's text and last only as long as it does. The hash and format checks run
 * before a writer opens its rewrite, while the line walk and the line search do the file reading.
 */
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("file_rules");

namespace velm::core {

namespace {
constexpr std::string_view kBlanks = "\t\n\r ";
}

std::string_view trim_blanks(std::string_view text) {
    size_t begin = text.find_first_not_of(kBlanks);
    // Text made only of blanks has no first character to keep. Past this point the second search
    // must succeed, because at least one other character exists.
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(kBlanks);
    return text.substr(begin, end - begin + 1);
}

std::string_view trim_value(std::string_view text) {
    text = trim_blanks(text);
    // The size test keeps a lone quote from being taken as both the opening and the closing one,
    // which would make the length 1 - 2 wrap around. Blanks inside the quotes survive: `" a "`
    // gives ` a `, and `""` gives an empty text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

std::optional<std::string_view> line_key(std::string_view line) {
    if (is_comment_line(line)) return std::nullopt;
    // Leading '=' characters are skipped, so `==a=b` has begin 2 and end 3 and the key `a`. A line
    // of nothing but '=' has an empty key, which is not the same as no key. Without a further '='
    // the whole rest of the line is the key.
    size_t begin = line.find_first_not_of('=');
    if (begin == std::string_view::npos) return std::string_view{};
    size_t end = line.find('=', begin);
    return trim_value(line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

bool is_key_line(std::string_view line, std::string_view key) {
    // The key field starts with the key, perhaps after '=' characters,
    // blanks and one double quote.
    size_t p = line.find_first_not_of('=');
    // The position is kept when the first search found nothing, since there is then nowhere to go
    // on from.
    p = p == std::string_view::npos ? p : line.find_first_not_of(kBlanks, p);
    if (p == std::string_view::npos) {
        if (!key.empty()) return false;
    } else {
        std::string_view rest = line.substr(p);
        if (!rest.starts_with(key) && !(rest.front() == '"' && rest.substr(1).starts_with(key))) return false;
    }
    // The test above is only a quick filter on the start of the field. For the key `port` it lets
    // `port2=1` through, and this exact comparison turns it away. Comment lines also drop out
    // here, as they have no key.
    auto found = line_key(line);
    return found && *found == key;
}

std::optional<std::string_view> line_value(std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view rest = without_newline(line.substr(eq + 1));
    // `a=` gives no value at all, whereas `a= ` and `a=""` give an empty one.
    if (rest.empty()) return std::nullopt;
    return trim_value(rest);
}

namespace {

// True when some key/value pair of the hash passes the test (a null hash
// holds none).
template <class Test>
bool any_pair(VLIBCSzHash *hash, Test test) {
    if (!hash || VLIBCSzHashCount(hash) <= 0) return false;
    VLIBCSzList *keys = VLIBCSzListAlloc(1024);
    if (!keys) return true;  // cannot tell: refuse rather than write blind
    int count = VLIBCSzHashEnumKey(hash, &keys);
    // A failed enumeration counts as a hit, in line with the failed allocation above, so the
    // callers refuse the hash.
    bool found = count < 0;
    for (int i = 0; !found && i < count; ++i) {
        const char *key = VLIBCSzListGet(keys, i);
        found = test(key, VLIBCSzHashGetValue(hash, key));
    }
    VLIBCSzListFree(keys);
    return found;
}

}  // namespace

bool hash_has_bad_pair(VLIBCSzHash *hash) {
    return any_pair(hash, [](const char *key, const char *value) { return is_bad_key(key) || has_line_break(value); });
}

bool hash_breaks_section(VLIBCSzHash *hash) {
    return any_pair(hash, [](const char *key, const char *value) {
        return has_line_break(key) || std::strchr(key, '=') || has_line_break(value) || starts_like_header(key);
    });
}

// Traced for `%s=%s\n`: the first `%s` makes conversions 1, the '=' then counts, the second makes
// it 2, and the newline then counts. The '=' must stand between the two strings and a newline
// after the second. `%%` is plain text; `%5s`, `%d`, a third `%s` or a '%' at the very end is
// refused.
bool is_line_format(const char *format) {
    int conversions = 0;
    bool equals = false, newline = false;
    for (const char *p = format; *p; ++p) {
        if (*p == '%') {
            if (p[1] == '%') {
                ++p;
                continue;
            }
            if (p[1] != 's' || ++conversions > 2) return false;
            ++p;
            continue;
        }
        if (*p == '=' && conversions == 1) equals = true;
        if (*p == '\n' && conversions == 2) newline = true;
    }
    return conversions == 2 && equals && newline;
}

bool write_formatted(FILE *out, const char *format, const char *key, const char *value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // fprintf takes its two arguments on trust from the format, so the format has to be one that
    // takes exactly two strings, as is_line_format() checks.
    return std::fprintf(out, format, key, value) >= 0;
#pragma GCC diagnostic pop
}

int for_each_line(const char *path, const LineVisit &visit) {
    UniqueFd in = velm::open_text_fd(path);  // a FIFO never holds the open
    if (!in) return VLIBC_FAIL(VELMERR_OPEN);
    TextLines reader(in.get());
    std::string_view line;
    while (reader.next(line)) {
        int done = visit(line);
        // The visitor has set the error record itself, and setting another here would hide its
        // reason.
        if (done < 0) return -1;
        if (done == 0) return 0;
    }
    if (reader.failed()) return VLIBC_FAIL(VELMERR_READ);
    return 0;
}

long find_matching_line(FILE *in, const char *pattern, int flags) {
    LineReader reader(in);
    std::string_view line;
    std::string copy;
    long number = 0, found = 0;
    while (reader.next(line)) {
        ++number;
        // The matcher takes a null-terminated string, which a view into the reader's line need not
        // be.
        copy.assign(line);
        if (VLIBCFileLineMatch(copy.c_str(), pattern, flags) != 1) continue;
        found = number;
        // For the last match the scan runs to the end, and each new hit replaces the number of the
        // one before.
        if (!(flags & VLIBC_LINE_LAST)) break;
    }
    if (reader.failed()) return VLIBC_FAIL(VELMERR_READ);
    if (found == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        return 0;
    }
    // The rewrite reads the same stream from its start, so the search must not leave it in the
    // middle.
    std::rewind(in);
    return found;
}

}  // namespace velm::core
