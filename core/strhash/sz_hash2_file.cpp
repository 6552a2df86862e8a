#include <cstdio>

#include "core/internal.h"
#include "core/internal_strings.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("sz_hash2_file");

using namespace velm::strings;

namespace {
bool has_line_break(const char *s) { return std::strpbrk(s, "\r\n") != nullptr; }
}  // namespace

int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIBCSzHash *pHash, const char *szFormat) {
    const char *format = szFormat ? szFormat : "%s=%s\n";
    VLIBC_REQUIRE(fp && VLIBCFileCheckFormat(format) == 1, -1);
    // A line break in a name or pair would start a new line in the file.
    VLIBC_REQUIRE(!szSection || !has_line_break(szSection), -1);
    for (int i = 0; pHash && i < pHash->nSlots; ++i) {
        if (!slot_live(pHash, i)) continue;
        VLIBC_REQUIRE(!has_line_break(hash_str(pHash, pHash->slot[i].szKey)), -1);
        VLIBC_REQUIRE(!has_line_break(hash_str(pHash, pHash->slot[i].szValue)), -1);
        // Under a header, a key that starts like one would end the section.
        VLIBC_REQUIRE(!szSection || !velm::core::starts_like_header(hash_str(pHash, pHash->slot[i].szKey)), -1);
    }

    if (szSection && std::fprintf(fp, "[%s]\n", szSection) < 0) return VLIBC_FAIL(VELMERR_WRITE);
    for (int i = 0; pHash && i < pHash->nSlots; ++i) {
        if (!slot_live(pHash, i)) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        int written = std::fprintf(fp, format, hash_str(pHash, pHash->slot[i].szKey), hash_str(pHash, pHash->slot[i].szValue));
#pragma GCC diagnostic pop
        if (written < 0) return VLIBC_FAIL(VELMERR_WRITE);
    }
    return 0;
}
