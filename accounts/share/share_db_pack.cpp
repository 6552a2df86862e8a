// The database value of a share ("v1"): thirteen NUL-terminated texts.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_db_pack");

namespace {

constexpr int kTexts = 7;    // name, tag, comment, path and the three lists
constexpr int kNumbers = 6;  // version, browseable, FTP, status, packed length, key length

// A decimal number as "%d" writes it (as "%u" for the packed length).
bool parse_number(std::string_view text, bool is_unsigned, long &out) {
    bool negative = false;
    if (!is_unsigned && !text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10) return false;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (negative) n = -n;
    const long long low = is_unsigned ? 0 : INT32_MIN, high = is_unsigned ? UINT32_MAX : INT32_MAX;
    if (n < low || n > high) return false;
    out = static_cast<long>(n);
    return true;
}

}  // namespace

extern "C" char *VELMShareDBPack(const VELM_SHARE *pShare) {
    VLIBC_ARG_NONNULL(pShare, nullptr);
    std::string value;
    auto add = [&value](const char *text) {
        value += velm::share::text_or_empty(text);
        value += '\0';
    };
    add(pShare->szName);
    add("v1");
    add(pShare->szComment);
    add(pShare->szPath);
    add(pShare->szInvalidUsers);
    add(pShare->szWriteList);
    add(pShare->szReadList);
    for (long n : {long{pShare->version}, long{pShare->browseable}, long{pShare->ftpRestrict}, long{pShare->status}})
        add(std::to_string(n).c_str());
    add(std::to_string(pShare->cbPacked).c_str());
    add(std::to_string(pShare->keyLength).c_str());
    // The record states its own length: a record not made by VELMShareAlloc
    // may not, and a value cut or padded to it would be read wrongly.
    if (value.size() != pShare->cbPacked) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    auto *out = static_cast<char *>(std::malloc(value.size()));
    if (!out) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(out, value.data(), value.size());
    return out;
}

namespace velm::share {

int view(const char *value, size_t size, VELM_SHARE &out) {
    // The ends of the seven texts and six numbers. The last number may end at
    // the value's end: values stored one byte short by older writers lose
    // only their final NUL.
    const char *starts[kTexts + kNumbers + 1];
    size_t pos = 0;
    for (int i = 0; i < kTexts + kNumbers; ++i) {
        if (pos >= size) return VLIBC_FAIL(VELMERR_SHARE_VALUE);
        starts[i] = value + pos;
        const void *nul = std::memchr(value + pos, '\0', size - pos);
        if (!nul) {
            if (i != kTexts + kNumbers - 1) return VLIBC_FAIL(VELMERR_SHARE_VALUE);
            pos = size + 1;
            break;
        }
        pos = static_cast<size_t>(static_cast<const char *>(nul) - value) + 1;
    }
    starts[kTexts + kNumbers] = value + pos;
    long numbers[kNumbers];
    for (int i = 0; i < kNumbers; ++i) {
        const char *start = starts[kTexts + i];
        const size_t len = static_cast<size_t>(starts[kTexts + i + 1] - start) - 1;
        if (!parse_number(std::string_view(start, len), i == 4, numbers[i])) return VLIBC_FAIL(VELMERR_SHARE_VALUE);
    }
    out.szName = const_cast<char *>(starts[0]);
    out.szComment = const_cast<char *>(starts[2]);
    out.szPath = const_cast<char *>(starts[3]);
    out.szInvalidUsers = const_cast<char *>(starts[4]);
    out.szWriteList = const_cast<char *>(starts[5]);
    out.szReadList = const_cast<char *>(starts[6]);
    out.version = static_cast<int32_t>(numbers[0]);
    out.browseable = static_cast<int32_t>(numbers[1]);
    out.ftpRestrict = static_cast<int32_t>(numbers[2]);
    out.status = static_cast<int32_t>(numbers[3]);
    out.cbPacked = static_cast<uint32_t>(numbers[4]);
    out.keyLength = static_cast<int32_t>(numbers[5]);
    return 0;
}

int view_listed(const char *value, size_t size, VELM_SHARE &out) {
    // One walk over the value, field by field; only the status is parsed.
    // The record must still have all its fields (the last may end at the
    // value's end), so a damaged one is skipped as by view().
    constexpr int kStatus = kTexts + 3;
    const char *start = value, *end = value + size, *status = nullptr;
    size_t status_len = 0;
    int field = 0;
    out = VELM_SHARE{};
    // memchr finds each field's end a word at a time (a listing walks every
    // stored record).
    while (start < end && field < kTexts + kNumbers) {
        const auto *at = static_cast<const char *>(std::memchr(start, '\0', static_cast<size_t>(end - start)));
        if (!at) break;
        if (field == 0) out.szName = const_cast<char *>(start);
        if (field == 3) out.szPath = const_cast<char *>(start);
        if (field == kStatus) {
            status = start;
            status_len = static_cast<size_t>(at - start);
        }
        ++field;
        start = at + 1;
    }
    if (field == kTexts + kNumbers - 1 && start < end) ++field;  // the last number without its NUL
    long number = 0;
    if (field != kTexts + kNumbers || !parse_number(std::string_view(status, status_len), false, number))
        return VLIBC_FAIL(VELMERR_SHARE_VALUE);
    out.status = static_cast<int32_t>(number);
    return 0;
}

int unpack(const char *value, size_t size, VELM_SHARE **ppShare) {
    VELM_SHARE fields;
    if (view(value, size, fields) != 0) return -1;
    // The header and the seven texts (tag included) as stored, in field order.
    const size_t texts = static_cast<size_t>(fields.szReadList - value) + std::strlen(fields.szReadList) + 1;
    auto *share = static_cast<VELM_SHARE *>(std::realloc(*ppShare, sizeof(VELM_SHARE) + texts));
    if (!share) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    *ppShare = share;
    char *area = reinterpret_cast<char *>(share) + sizeof(VELM_SHARE);
    std::memcpy(area, value, texts);
    *share = fields;
    for (char **text : {&share->szName, &share->szComment, &share->szPath, &share->szInvalidUsers,
                        &share->szWriteList, &share->szReadList})
        *text = area + (*text - value);
    return 0;
}

}  // namespace velm::share

extern "C" int VELMShareDBUnPack(const char *szValue, VELM_SHARE **ppShare) {
    VLIBC_ARG_NONNULL(szValue, -1);
    VLIBC_ARG_NONNULL(ppShare, -1);
    // Without a length the value is walked to its thirteenth NUL.
    size_t size = 0;
    for (int i = 0; i < kTexts + kNumbers; ++i) size += std::strlen(szValue + size) + 1;
    return velm::share::unpack(szValue, size, ppShare);
}
