/*
 * Sets one key of a key/value file by copying the file into a rewrite and committing it. The first
 * line of the key gets the new value, its later lines are dropped, and a key that was not met is
 * added at the end. A missing file has no lines to walk, so it is created with just this pair.
 */
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_set_key_value");

using namespace velm::core;

extern "C" int VLIBCFileSetKeyValue(const char *szFile, const char *szKey, const char *szValue,
                                    const char *szFormat) {
    if (!szFile || !szKey || !*szKey || !szValue || is_bad_key(szKey) || has_line_break(szValue) ||
        (szFormat && !is_line_format(szFormat))) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const char *format = szFormat ? szFormat : VLIBC_KEYVALUE_FORMAT;

    Rewrite rw(szFile);
    if (!rw.open(Rewrite::Missing::DefaultOwner)) return -1;
    bool ends_with_newline = true;
    std::string key_text;
    const std::string_view key = szKey;
    int lines = rw.each_line(
        [&](std::string_view line) {
            ends_with_newline = line.back() == '\n';
            if (!is_key_line(line, key)) {
                write_text(rw.out(), line);
                return 0;
            }
            // The first line keeps its own key text, blanks and quotes
            // included; later lines of the key are dropped.
            if (!key_text.empty()) return 1;
            key_text.assign(without_newline(line.substr(0, line.find('='))));
            // A line such as `=a=1` has nothing before its first '=', so the caller's key text is
            // used. It also keeps key_text non-empty, which is the mark that the key has been
            // written.
            if (trim_value(key_text) != key) key_text = szKey;
            write_formatted(rw.out(), format, key_text.c_str(), szValue);
            return 1;
        },
        VELMERR_WRITE);
    if (lines < 0) return -1;
    if (lines == 0) {
        // After a last line `a=1` without a newline, the new pair would otherwise run on as
        // `a=1b=2`.
        if (!ends_with_newline) write_text(rw.out(), "\n");
        write_formatted(rw.out(), format, szKey, szValue);
    }
    return rw.commit() ? 1 : -1;
}
