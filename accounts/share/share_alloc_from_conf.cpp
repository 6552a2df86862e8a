// A share record from a section of the file-sharing configuration.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_alloc_from_conf");

namespace {

// A configuration key and the bit that its "yes" sets.
struct StatusKey {
    const char *key;
    int bit;
};
constexpr StatusKey kStatusKeys[] = {
    {"mediaindex", VELM_SHARE_STATUS_MEDIAINDEX},
    {"fileindex", VELM_SHARE_STATUS_FILEINDEX},
    {"edit velmacl", VELM_SHARE_STATUS_ACL},
    {"enable recycle bin", VELM_SHARE_STATUS_RECYCLE},
    {"recycle bin admin only", VELM_SHARE_STATUS_RECYCLE_ADMIN},
    {"hide unreadable", VELM_SHARE_STATUS_HIDE_UNREADABLE},
    {"win share", VELM_SHARE_STATUS_WIN_SHARE},
    {"skip smb perm", VELM_SHARE_STATUS_SKIP_SMB_PERM},
};
// Kept apart from the table above because these bits go into ftpRestrict, not into status.
constexpr StatusKey kFtpKeys[] = {
    {"ftp disable list", VELM_SHARE_FTP_NO_LIST},
    {"ftp disable modify", VELM_SHARE_FTP_NO_MODIFY},
    {"ftp disable download", VELM_SHARE_FTP_NO_DOWNLOAD},
};

// One "encryption" word stands for both the status bits and the browseable flag.
struct Encryption {
    const char *value;
    int bits;
    int browseable;
};
constexpr Encryption kEncryption[] = {
    {"yes", VELM_SHARE_STATUS_ENCRYPTED, 1},
    {"hide", VELM_SHARE_STATUS_ENCRYPTED, 0},
    {"show", VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_ENC_SHOW, 1},
    {"no", VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_ENC_SHOW, 0},
};

// Exact and case-sensitive; a missing key is null here and matches no word.
bool is(const char *value, const char *word) { return value && std::strcmp(value, word) == 0; }

// The list as written by the configuration, without the "nobody" frame.
std::string without_nobody_frame(std::string list) {
    // Needs its own case: taking off the front would leave "nobody", which no longer ends in
    // ",nobody". A framed "nobody,ann,bob,nobody" becomes "ann,bob".
    if (list == "nobody,nobody") return {};
    if (list.starts_with("nobody,")) list.erase(0, 7);
    if (list.ends_with(",nobody")) list.erase(list.size() - 7);
    return list;
}

}  // namespace

// Collects the section's values into a temporary record and has VELMShareAlloc check and copy it.
// The result is a single block that the caller gives back to VELMShareFree; null means failure.
extern "C" VELM_SHARE *VLIBShareAllocFromConf(const char *szName, const VLIBCSzHash *pConf, int bNormalize) {
    if (!szName || !pConf || VLIBCSzHashCount(pConf) <= 0) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    auto get = [pConf](const char *key) { return VLIBCSzHashGetValue(pConf, key); };
    const char *forbidden = get("forbidden");
    // "forbidden" takes the place of "invalid users" whenever the key is present, even with an
    // empty value.
    const char *raw_lists[3] = {forbidden ? forbidden : get("invalid users"), get("write list"), get("read list")};
    std::string lists[3];
    for (int i = 0; i < 3; ++i) {
        const char *raw = velm::share::text_or_empty(raw_lists[i]);
        // A list that cannot be normalized does not fail the share: it is logged, and the raw text
        // is used without its frame, as when bNormalize is 0.
        if (bNormalize) {
            if (char *valid = VLIBShareGetValidUGList(raw)) {
                lists[i] = valid;
                std::free(valid);
                continue;
            }
            VELM_LOG(LOG_ERR, "VLIBShareGetValidUGList error. sz[%d]=[%s]", i, raw);
        }
        lists[i] = without_nobody_frame(raw);
    }

    // A share is browseable unless the key is exactly "no"; an encryption word found below
    // overrides this.
    int browseable = is(get("browseable"), "no") ? 0 : 1;
    int status = VELMShareDefaultStatusGet(szName);
    int key_length = 32;
    const char *encryption = get("encryption");
    // For a special name the whole block is skipped, so its "encryption", "autodecrypt" and
    // "lenEncKey" have no effect and the key length stays 32.
    if (!VELMShareIsSpecialName(szName) && encryption) {
        // A word outside the table matches no row and leaves status and browseable as they were.
        // "hide" sets the encrypted bit and browseable 0, even beside "browseable" set to "yes".
        for (const Encryption &e : kEncryption) {
            if (!is(encryption, e.value)) continue;
            status |= e.bits;
            browseable = e.browseable;
        }
        if (is(get("autodecrypt"), "yes")) status |= VELM_SHARE_STATUS_AUTODECRYPT;
        if (is(get("lenEncKey"), "16")) key_length = 16;
    }
    // A "no" never clears a bit that the name gives by default.
    for (const StatusKey &k : kStatusKeys) {
        if (is(get(k.key), "yes")) status |= k.bit;
    }
    int ftp = 0;
    for (const StatusKey &k : kFtpKeys) {
        if (is(get(k.key), "yes")) ftp |= k.bit;
    }

    // The fields borrow their texts from the section and from lists, which must both live until
    // VELMShareAlloc has copied them. The casts are there because the fields are not const; the
    // template is taken as const.
    VELM_SHARE fields{};
    fields.szName = const_cast<char *>(szName);
    fields.szComment = const_cast<char *>(get("comment"));
    // A section without "path" gives null here and is refused by VELMShareAlloc, whereas a missing
    // comment becomes an empty text.
    fields.szPath = const_cast<char *>(get("path"));
    fields.szInvalidUsers = lists[0].data();
    fields.szWriteList = lists[1].data();
    fields.szReadList = lists[2].data();
    fields.browseable = browseable;
    fields.status = status;
    fields.ftpRestrict = ftp;
    fields.keyLength = key_length;
    return VELMShareAlloc(&fields);
}
