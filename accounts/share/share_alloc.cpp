// Allocating and freeing share records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_alloc");

namespace {

int digits(long long value) { return std::snprintf(nullptr, 0, "%lld", value); }

// The length of the record's value: its texts with their NULs, the "v1" tag,
// and the numbers with their NULs. The packed length is one of the numbers,
// so it is the fixed point of base + digits(length).
uint32_t packed_length(const char *const texts[6], const VELM_SHARE &share) {
    long long base = 3 + 6;
    for (int i = 0; i < 6; ++i) base += static_cast<long long>(std::strlen(texts[i])) + 1;
    base += digits(2) + digits(share.browseable) + digits(share.ftpRestrict) + digits(share.status) +
            digits(share.keyLength);
    for (int d = 1;; ++d) {
        if (digits(base + d) == d) return static_cast<uint32_t>(base + d);
    }
}

// A text that would break a line of the file-sharing configuration.
bool breaks_line(const char *text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

extern "C" VELM_SHARE *VELMShareAlloc(const VELM_SHARE *pTemplate) {
    if (!pTemplate || !pTemplate->szName || !pTemplate->szPath || pTemplate->browseable < 0 ||
        pTemplate->ftpRestrict < 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    const char *texts[6] = {pTemplate->szName,
                            velm::share::text_or_empty(pTemplate->szComment),
                            pTemplate->szPath,
                            velm::share::text_or_empty(pTemplate->szInvalidUsers),
                            velm::share::text_or_empty(pTemplate->szWriteList),
                            velm::share::text_or_empty(pTemplate->szReadList)};
    // Every text ends up on a line of the configuration, the comment inside
    // double quotes: a line break or a quote there would change the file.
    for (const char *text : texts) {
        if (breaks_line(text)) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            return nullptr;
        }
    }
    if (std::strchr(texts[1], '"')) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    if (VELMShareNameIsLegal(pTemplate->szName) != 1) {
        VLIBC_ERR_SET(VELMERR_SHARE_INVALID);
        return nullptr;
    }
    if (pTemplate->szPath[0] != '/') {
        VLIBC_ERR_SET(VELMERR_PATH_NOT_ABSOLUTE);
        return nullptr;
    }

    size_t size = sizeof(VELM_SHARE) + 1;
    for (const char *text : texts) {
        if (*text) size += std::strlen(text) + 1;
    }
    auto *share = static_cast<VELM_SHARE *>(std::calloc(1, size));
    if (!share) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    char *const block = reinterpret_cast<char *>(share);
    char *const empty = block + size - 1;
    char *top = empty;
    char **fields[6] = {&share->szName,         &share->szComment,   &share->szPath,
                        &share->szInvalidUsers, &share->szWriteList, &share->szReadList};
    for (int i = 0; i < 6; ++i) {
        const size_t len = std::strlen(texts[i]);
        if (len == 0) {
            *fields[i] = empty;
            continue;
        }
        top -= len + 1;
        std::memcpy(top, texts[i], len + 1);
        *fields[i] = top;
    }
    share->version = 2;
    share->browseable = pTemplate->browseable;
    share->ftpRestrict = pTemplate->ftpRestrict;
    share->status = pTemplate->status;
    share->keyLength = pTemplate->keyLength;
    share->cbPacked = packed_length(texts, *share);
    return share;
}

extern "C" VELM_SHARE *VELMShareFree(VELM_SHARE *pShare) {
    std::free(pShare);
    return nullptr;
}
