// The database value of a share ("v1"): thirteen NUL-terminated texts.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_db_pack");

namespace {

constexpr int kTexts = 7;    // name, tag, comment, path and the three lists
constexpr int kNumbers = 6;  // version, browseable, FTP, status, packed length, key length

bool parse_long(const char *text, long &out) {
    errno = 0;
    char *end = nullptr;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text;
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

int unpack(const char *value, size_t size, VELM_SHARE **ppShare) {
    // The ends of the seven texts and six numbers. The last number may end at
    // the value's end: values stored one byte short by older writers lose
    // only their final NUL.
    const char *starts[kTexts + kNumbers];
    size_t pos = 0;
    for (int i = 0; i < kTexts + kNumbers; ++i) {
        if (pos >= size) {
            VLIBC_ERR_SET(VELMERR_SHARE_VALUE);
            return -1;
        }
        starts[i] = value + pos;
        const void *nul = std::memchr(value + pos, '\0', size - pos);
        if (!nul) {
            if (i != kTexts + kNumbers - 1) {
                VLIBC_ERR_SET(VELMERR_SHARE_VALUE);
                return -1;
            }
            pos = size;
            break;
        }
        pos = static_cast<size_t>(static_cast<const char *>(nul) - value) + 1;
    }
    long numbers[kNumbers];
    std::string last;
    for (int i = 0; i < kNumbers; ++i) {
        const char *start = starts[kTexts + i];
        const char *text = start;
        if (i == kNumbers - 1) {
            last.assign(start, strnlen(start, size - static_cast<size_t>(start - value)));
            text = last.c_str();
        }
        if (i == 4) {
            errno = 0;
            char *end = nullptr;
            const unsigned long n = std::strtoul(text, &end, 10);
            if (errno != 0 || end == text || n > 0xFFFFFFFFul) {
                VLIBC_ERR_SET(VELMERR_SHARE_VALUE);
                return -1;
            }
            numbers[i] = static_cast<long>(n);
        } else if (!parse_long(text, numbers[i]) || numbers[i] < INT32_MIN || numbers[i] > INT32_MAX) {
            VLIBC_ERR_SET(VELMERR_SHARE_VALUE);
            return -1;
        }
    }

    // The header and the seven texts (tag included) as stored, in field order.
    const size_t texts = static_cast<size_t>(starts[kTexts] - value);
    const size_t need = sizeof(VELM_SHARE) + texts;
    auto *share = static_cast<VELM_SHARE *>(std::realloc(*ppShare, need));
    if (!share) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return -1;
    }
    *ppShare = share;
    char *area = reinterpret_cast<char *>(share) + sizeof(VELM_SHARE);
    std::memcpy(area, value, texts);
    char *fields[kTexts];
    for (int i = 0; i < kTexts; ++i) fields[i] = area + (starts[i] - value);
    share->szName = fields[0];
    share->szComment = fields[2];
    share->szPath = fields[3];
    share->szInvalidUsers = fields[4];
    share->szWriteList = fields[5];
    share->szReadList = fields[6];
    share->version = static_cast<int32_t>(numbers[0]);
    share->browseable = static_cast<int32_t>(numbers[1]);
    share->ftpRestrict = static_cast<int32_t>(numbers[2]);
    share->status = static_cast<int32_t>(numbers[3]);
    share->cbPacked = static_cast<uint32_t>(numbers[4]);
    share->keyLength = static_cast<int32_t>(numbers[5]);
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
