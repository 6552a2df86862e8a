/*
 * Stores a string list as one database record. The key is upper-cased, with an optional '#' in
 * front, the list is packed into a byte-order-neutral block, and both go to VLIBCBdbSet.
 */
#include <cstdlib>

#include "common/owners.h"
#include "core/internal_strings.h"
#include "velm/core/bdb.h"

VELM_SOURCE_NAME("list_db_set1");

int VLIBCListDBSet1(VLIBC_BDB *pBdb, const char *szKey, const VLIBCSzList *pList, int bPrefix) {
    VLIBC_REQUIRE(pBdb && szKey && pList, -1);

    // This first call has no buffer and only measures the upper-cased key.
    const int length = VLIBCUnicodeUTF8StrUpper(szKey, nullptr, 0);
    if (length < 0) {
        return -1;
    }
    const int prefix = bPrefix ? 1 : 0;
    // The closing NUL is part of the stored key: "ab" with the prefix gives 1 + 2 + 1 = 4 bytes,
    // "#AB" and the NUL.
    const int cb_key = prefix + length + 1;
    velm::MallocOwner<char> key(static_cast<char *>(calloc(static_cast<size_t>(cb_key), 1)));
    if (!key) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (prefix) key.get()[0] = '#';
    if (VLIBCUnicodeUTF8StrUpper(szKey, key.get() + prefix, length + 1) != length) {
        return -1;
    }
    velm::MallocOwner<void> value(VLIBCListDBPack(pList, pList->cbSize));
    if (!value) {
        return -1;
    }
    return VLIBCBdbSet(pBdb, key.get(), cb_key, value.get(), pList->cbSize);
}

int VLIBCListDBSetPrefixed(VLIBC_BDB *pBdb, const char *szKey, const VLIBCSzList *pList) {
    return VLIBCListDBSet1(pBdb, szKey, pList, 1);
}
