/*
 * Fills the five open databases of a user handle from the passwd, LDAP, configuration, privilege
 * and shadow files. A table of steps pairs each source file with its database and, where the lines
 * need work, with an insert callback that gets the key and the line. After the steps the next-id
 * record goes into the uid database, and the sync times are set last. The first failing stage ends
 * the build with -1.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/owners.h"
#include "common/diag.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/core/str.h"
#include "velm/core/strlist.h"

VELM_SOURCE_NAME("user_db_build");

namespace {

using namespace velm::accounts;

constexpr char kUidMarker[] = "_@UID__INDEX@_";
constexpr long kUidLow = 1024;
constexpr long kUidHigh = 5120;

// A passwd line: its name under its id in the uid database, and the line
// under its name.
int insert_passwd(VLIBC_BDB *pdb, const char *szKey, int cbKey, const char *szLine, int cbLine, void *pArg) {
    unsigned uid = 0;
    if (!parse_id_field(szLine, &uid)) {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        VELM_LOG(LOG_ERR, "%s format error, skip this line " VELM_ERR_FMT, kPasswdFile, VELM_ERR_ARGS);
        // A bad id costs only this line: 0 says that nothing was stored, while the -1 returns
        // below report a failed write.
        return 0;
    }
    const std::string key = id_key(uid);
    // pArg is the uid database, which the passwd row of VELMUserDbBuild passes along. The value is
    // the name key with its full cbKey bytes, so it can serve as a key into the name database.
    if (VLIBCBdbSet(static_cast<VLIBC_BDB *>(pArg), key.data(), static_cast<int>(key.size()), szKey, cbKey) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbSet(%s) failed " VELM_ERR_FMT, VELM_USER_DB_UID, VELM_ERR_ARGS);
        return -1;
    }
    if (VLIBCBdbSet(pdb, szKey, cbKey, szLine, cbLine) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbSet(%s) failed " VELM_ERR_FMT, VELM_USER_DB_NAME, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}

// Writes to the same database as the passwd lines but adds no uid record here. The text
// "x:-1:-1:::" has six fields, which after a name make the seven that VELMUserUnpack expects, and
// that function accepts -1 as an id.
int insert_ldap_user(VLIBC_BDB *pdb, const char *szKey, int cbKey, const char *szLine, int, void *) {
    return store_ldap_line(pdb, szKey, cbKey, szLine, "x:-1:-1:::");
}

// The privileges after the first ':' as a byte-wise sorted list.
int insert_privileges(VLIBC_BDB *pdb, const char *szKey, int, const char *szLine, int, void *) {
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list) {
        VELM_LOG(LOG_ERR, "VLIBCSzListAlloc failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // The line must contain a ':', since the list starts one character after it. For "app:b,a" the
    // split gives b and a, and the sort below turns them into a and b.
    const int split = VLIBCStrSep(strchr(szLine, ':') + 1, ",", list.addr());
    if (split < 0) {
        VELM_LOG(LOG_ERR, "VLIBCStrSep failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    VLIBCSzListSort(list.get(), VLIBC_SZLIST_SORT);
    if (VLIBCListDBSet1(pdb, szKey, list.get(), 0) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCListDBSet1(%s) failed " VELM_ERR_FMT, szKey, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}

// Fits VELMUserInsertShadow to the callback signature, so that a build stores shadow lines in the
// same rewritten form as VELMUserDbClearPassword.
int insert_shadow(VLIBC_BDB *pdb, const char *szKey, int cbKey, const char *szLine, int cbLine, void *) {
    return VELMUserInsertShadow(pdb, szKey, cbKey, szLine, cbLine);
}

}  // namespace

int VELMUserDbBuild(VELM_USER_DB *pdbUser) {
    VLIBC_ARG_NONNULL(pdbUser, -1);
    // LDAP users count only when the setting is on and their file is a regular one; otherwise the
    // last member of their row is false.
    const bool ldap = ldap_setting_is_yes() && VLIBCFileIsRegular(kLdapUserFile) == 1;
    const DbBuildStep steps[] = {
        {pdbUser->pdbName, kPasswdFile, 7, insert_passwd, pdbUser->pdbUid, true},
        {pdbUser->pdbName, kLdapUserFile, 1, insert_ldap_user, nullptr, ldap},
        {pdbUser->pdbMisc, kUserConfFile, 3, nullptr, nullptr, true},
        {pdbUser->pdbAppPrivilege, kAppPrivilegeFile, 2, insert_privileges, nullptr, true},
        {pdbUser->pdbShadow, kShadowFile, 9, insert_shadow, nullptr, true},
    };
    if (db_build_steps(steps, kVelmSourceName, __LINE__) != 0) return -1;
    if (next_id_store(pdbUser->pdbUid, kUserConfFile, kUidMarker, kUidLow, kUidHigh, VELM_USER_CURRENT_UID_KEY) != 0) {
        return -1;
    }
    // Set last, so that a build that stopped earlier gets no sync record from here;
    // VELMUserDbSyncTimeCompare treats a missing record as stale.
    return VELMUserDbSyncTimeSet(pdbUser);
}
