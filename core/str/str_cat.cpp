/*
 * Appends a text to a growing heap buffer that the caller owns, allocating it on first use and
 * keeping its size in *pcbBuf. Adding nothing succeeds without allocating, so the buffer may still
 * be null afterwards.
 */
#include <climits>
#include <cstdlib>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("str_cat");

namespace {
constexpr size_t kStep = 1024;
}

int VLIBCStrCat(char **pszBuf, int *pcbBuf, const char *szAdd) {
    VLIBC_REQUIRE(pszBuf && pcbBuf, -1);
    // A buffer of unknown size cannot be appended to (nor be replaced
    // without losing its text).
    VLIBC_REQUIRE(!*pszBuf || *pcbBuf > 0, -1);
    if (!szAdd || !*szAdd) return 0;

    size_t add_len = std::strlen(szAdd);
    size_t step = add_len + 1 > kStep - 1 ? add_len + 1 : kStep;
    if (!*pszBuf) {
        VLIBC_REQUIRE(step <= INT_MAX, -1);
        auto *fresh = static_cast<char *>(std::calloc(1, step));
        if (!fresh) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        *pszBuf = fresh;
        *pcbBuf = static_cast<int>(step);
    }
    size_t size = static_cast<size_t>(*pcbBuf);
    size_t len = strnlen(*pszBuf, size);
    VLIBC_REQUIRE(len < size, -1);  // no terminator inside the buffer
    // A 1024-byte buffer holding 1000 characters needs 1031 bytes to take 30 more, so it grows by
    // one step to 2048.
    if (len + add_len + 1 > size) {
        VLIBC_REQUIRE(size + step <= INT_MAX, -1);
        auto *grown = static_cast<char *>(std::realloc(*pszBuf, size + step));
        // The old buffer and its size stay valid here.
        if (!grown) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        *pszBuf = grown;
        *pcbBuf = static_cast<int>(size + step);
    }
    std::memcpy(*pszBuf + len, szAdd, add_len + 1);
    return 0;
}
