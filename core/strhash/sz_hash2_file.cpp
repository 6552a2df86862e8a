#include <cstdio>
#include <cstring>

#include "core/internal.h"
#include "core/internal_strings.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("sz_hash2_file");

using namespace velm::strings;

namespace velm::core {

int write_section(FILE *out, const char *section, const VLIBCSzHash *hash, const char *format, bool skip_comments) {
    format = format ? format : "%s=%s\n";
    VLIBC_REQUIRE(out && VLIBCFileCheckFormat(format) == 1, -1);
    // A line break in a name or pair would start a new line in the file.
    VLIBC_REQUIRE(!section || !has_line_break(section), -1);
    for (int i = 0; hash && i < hash->nSlots; ++i) {
        if (!slot_live(hash, i)) continue;
        const char *key = hash_str(hash, hash->slot[i].szKey);
        VLIBC_REQUIRE(!has_line_break(key), -1);
        VLIBC_REQUIRE(!has_line_break(hash_str(hash, hash->slot[i].szValue)), -1);
        // The readers split a line at its first '=': "a=b" would set `a`.
        VLIBC_REQUIRE(!std::strchr(key, '='), -1);
        // Under a header, a key that starts like one would end the section.
        VLIBC_REQUIRE(!section || !starts_like_header(key), -1);
    }

    if (section && std::fprintf(out, "[%s]\n", section) < 0) return VLIBC_FAIL(VELMERR_WRITE);
    for (int i = 0; hash && i < hash->nSlots; ++i) {
        if (!slot_live(hash, i)) continue;
        const char *key = hash_str(hash, hash->slot[i].szKey);
        if (skip_comments && starts_like_comment(key)) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int written = std::fprintf(out, format, key, hash_str(hash, hash->slot[i].szValue));
#pragma GCC diagnostic pop
        if (written < 0) return VLIBC_FAIL(VELMERR_WRITE);
    }
    return 0;
}

}  // namespace velm::core

int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIBCSzHash *pHash, const char *szFormat) {
    return velm::core::write_section(fp, szSection, pHash, szFormat, false);
}
