// Single attributes of a share record: status bits, name and equality.
#include <cstring>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("share_status");

namespace {

// With several bits given, all of them must be set for *on to become 1. On a bad parameter *on
// keeps its value.
int bits_get(const VELM_SHARE *share, int *on, int bits) {
    if (!share || !on) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    *on = (share->status & bits) == bits ? 1 : 0;
    return 0;
}

// Sets the bit for on == 1, clears it for any other value.
int bit_set(VELM_SHARE *pShare, int on, int bit) {
    VLIBC_ARG_NONNULL(pShare, -1);
    // Other bits are kept: status 0x5 with bit 0x4 becomes 0x1 when cleared and stays 0x5 when
    // set.
    pShare->status = on == 1 ? pShare->status | bit : pShare->status & ~bit;
    return 0;
}

// Neither text may be null; VELMShareIsEqual rules that out first.
bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

}  // namespace

extern "C" int VELMShareACLStatusGet(const VELM_SHARE *s, int *on) { return bits_get(s, on, VELM_SHARE_STATUS_ACL); }
extern "C" int VELMShareFileIndexStatusGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_FILEINDEX);
}
extern "C" int VELMShareIsAutodecryptGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_AUTODECRYPT);
}
extern "C" int VELMShareIsEncryptionGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_ENCRYPTED);
}
// Needs both bits. A share with only the first one set gives 1 from VELMShareIsEncryptionGet but 0
// here.
extern "C" int VELMShareIsEncryptedGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_ENC_SHOW);
}
extern "C" int VELMShareIsWinShareGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_WIN_SHARE);
}
extern "C" int VELMShareIsSkipSmbPermGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_SKIP_SMB_PERM);
}
extern "C" int VELMShareRecycleStatusGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_RECYCLE);
}
// Reports its own bit alone, so it can be 1 while the recycle bit is off.
extern "C" int VELMShareRecycleAdminOnlyStatusGet(const VELM_SHARE *s, int *on) {
    return bits_get(s, on, VELM_SHARE_STATUS_RECYCLE_ADMIN);
}

// Changes only the record in memory; nothing is stored until the record is passed on, for example
// to VELMShareUpdate.
extern "C" int VELMShareRecycleStatusSet(VELM_SHARE *pShare, int on) {
    return bit_set(pShare, on, VELM_SHARE_STATUS_RECYCLE);
}

extern "C" int VELMShareRecycleAdminOnlyStatusSet(VELM_SHARE *pShare, int on) {
    return bit_set(pShare, on, VELM_SHARE_STATUS_RECYCLE_ADMIN);
}

// The name stays owned by the record and lasts only as long as it does.
extern "C" const char *VELMShareNameGet(const VELM_SHARE *pShare) {
    if (!pShare || !pShare->szName) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    return pShare->szName;
}

// The version and the packed length follow from the rest and are not compared.
extern "C" int VELMShareIsEqual(const VELM_SHARE *a, const VELM_SHARE *b) {
    if (!a || !b) return 0;
    // Both arrays must list the fields in the same order, since they are compared index by index.
    const char *ta[6] = {a->szName, a->szComment, a->szPath, a->szInvalidUsers, a->szWriteList, a->szReadList};
    const char *tb[6] = {b->szName, b->szComment, b->szPath, b->szInvalidUsers, b->szWriteList, b->szReadList};
    for (int i = 0; i < 6; ++i) {
        // A null text makes the records unequal even when it is null in both, so a record with a
        // null field does not equal itself. VELMShareUpdate relies on this comparison to skip an
        // update without changes and to notice a record changed meanwhile.
        if (!ta[i] || !tb[i] || !same(ta[i], tb[i])) return 0;
    }
    return a->browseable == b->browseable && a->ftpRestrict == b->ftpRestrict && a->status == b->status &&
                   a->keyLength == b->keyLength
               ? 1
               : 0;
}
