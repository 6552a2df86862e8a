// User and group lists cleaned against the account databases.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "common/diag.h"
#include "common/owners.h"
#include "internal.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/group.h"
#include "velm/accounts/user.h"
#include "velm/core/lock.h"
#include "velm/core/str.h"
#include "velm/core/unicode.h"

VELM_SOURCE_NAME("share_valid_ug_list");

namespace {

using ListPtr = velm::SzListOwner;

constexpr unsigned kAccountLocks = VLIBC_LOCK_PW | VLIBC_LOCK_GR;

}  // namespace

// Builds a new list, owned by the caller, from the names that pass, in input order; any failure
// outside a single name frees it and returns null. With accounts stored as "Alice" and "users",
// the input alice, ALICE, nobody, @USERS gives Alice and @users: the second alice is a duplicate,
// nobody is dropped, and local names take their stored spelling.
extern "C" VLIBCSzList *ShareGetValidUGSzList(const VLIBCSzList *pslNames) {
    VLIBC_ARG_NONNULL(pslNames, nullptr);
    VLIBCSzList *out = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (!out) {
        VELM_LOG(LOG_ERR, "Failed to allocate list or hash " VELM_ERR_FMT, VELM_ERR_ARGS);
        return nullptr;
    }
    char workgroup[256];
    int joined = 0, samba = 0;
    // A failed query counts as not joined, so names with a backslash are dropped rather than kept
    // on doubtful flags.
    if (WINIQuery1(workgroup, sizeof workgroup, &joined, &samba) != 0) joined = samba = 0;
    const bool domain_names = joined && samba;

    if (VLIBCFileLock(kAccountLocks | VLIBC_LOCK_MODE_SHARED | VLIBC_LOCK_MODE_NONBLOCK, 5) != 0) {
        VLIBC_ERR_SET(VELMERR_LOCK);
        VLIBCSzListFree(out);
        return nullptr;
    }
    bool ok = true;
    {
        // Both owners end with this inner block, so the databases are released before the account
        // locks are given up below.
        velm::GroupDbOwner groups(VELMGroupDbOpen());
        velm::UserDbOwner users(groups ? VELMUserDbOpen() : nullptr);
        if (!groups || !users) {
            VLIBC_ERR_SET(VELMERR_OPEN);
            ok = false;
        }
        std::unordered_set<std::string> seen;
        char upper[VELM_SHARE_KEY_MAX];
        char stored[VELM_SHARE_KEY_MAX + 1];
        for (int i = 0; ok && i < pslNames->nItem; ++i) {
            const char *name = VLIBCSzListGet(pslNames, i);
            if (!name || !*name || strcasecmp(name, "nobody") == 0) continue;
            const bool domain = std::strchr(name, '\\') != nullptr;
            if (domain && !domain_names) continue;
            // The upper-cased form serves twice: as the key of the duplicate test and as the
            // lookup key of the databases. A name that cannot be converted or does not fit is
            // skipped without failing the whole list.
            const int len = VLIBCUnicodeUTF8StrUpper(name, upper, sizeof upper);
            if (len < 0 || len >= static_cast<int>(sizeof upper)) {
                VELM_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper failed " VELM_ERR_FMT, VELM_ERR_ARGS);
                continue;
            }
            if (!seen.insert(upper).second) continue;
            std::string kept;
            // Domain accounts are not in the local databases, so the name is kept as the caller
            // spelled it, without a lookup.
            if (domain) {
                kept = name;
            } else if (name[0] == '@') {
                stored[0] = '@';
                // Groups are stored without their '@', so the lookup starts one character in, and
                // the stored name lands behind the '@' already placed in the buffer.
                if (VELMGroupDbCheckExist(groups.get(), upper + 1, stored + 1, sizeof stored - 1) != 1) continue;
                kept = stored;
            } else {
                if (VELMUserDbCheckExist(users.get(), upper, stored, sizeof stored) != 1) continue;
                kept = stored;
            }
            if (VLIBCSzListPush(&out, kept.c_str()) < 0) {
                VELM_LOG(LOG_ERR, "VLIBCSzListPush failed " VELM_ERR_FMT, VELM_ERR_ARGS);
                ok = false;
            }
        }
    }
    if (VLIBCFileUnlock(kAccountLocks) != 0) {
        VLIBC_ERR_SET(VELMERR_UNLOCK);
        // A failed unlock discards even a complete list.
        ok = false;
    }
    if (ok) return out;
    VLIBCSzListFree(out);
    return nullptr;
}

// Splits the text at commas, filters the items and joins the survivors again. The caller frees the
// returned string; null means failure, while an input with no valid name gives an empty string.
extern "C" char *VLIBShareGetValidUGList(const char *szList) {
    VLIBC_ARG_NONNULL(szList, nullptr);
    ListPtr items(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!items) {
        VELM_LOG(LOG_ERR, "VLIBCSzListAlloc failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return nullptr;
    }
    const int split = VLIBCStrSep(szList, ",", items.addr());
    if (split < 0) {
        VELM_LOG(LOG_ERR, "VLIBCStrSep failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return nullptr;
    }
    ListPtr valid(ShareGetValidUGSzList(items.get()));
    if (!valid) return nullptr;
    // Allocated before the join so that an empty list, which skips the join, still returns a
    // string of its own; cb below states its one byte.
    char *joined = static_cast<char *>(std::calloc(1, 1));
    if (!joined) {
        VELM_LOG(LOG_ERR, "calloc failed (%m)");
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    int cb = 1;
    if (valid->nItem > 0 && VLIBCSzListJoin(valid.get(), ",", &joined, &cb) < 0) {
        VELM_LOG(LOG_ERR, "VLIBCSzListJoin failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        std::free(joined);
        return nullptr;
    }
    return joined;
}
