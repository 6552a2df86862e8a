/*
 * Fills the databases of an open group handle from the group, LDAP group and description files. A
 * private user database is built first, because insert_group looks up the members of each local
 * group in it. The build steps then run, next_id_store follows on the id database, and the sync
 * times are set last, so a build that fails earlier returns before they are recorded.
 */
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "../user/internal.h"
#include "common/diag.h"
#include "velm/accounts/group.h"
#include "velm/core/file.h"
#include "velm/core/unicode.h"

VELM_SOURCE_NAME("group_db_build");

namespace {

using namespace velm::accounts;

constexpr char kGidMarker[] = "_@GID__INDEX@_";
constexpr long kGidLow = 65536;
constexpr long kGidHigh = 65536 + 30000;
constexpr int kMaxName = 1024;

// A private set of user databases, built for resolving members and removed
// with its folder when the group build ends.
class PrivateUserDb {
public:
    PrivateUserDb() = default;
    ~PrivateUserDb() { VELMUserDbClose(db_); }  // before the folder goes
    PrivateUserDb(const PrivateUserDb &) = delete;
    PrivateUserDb &operator=(const PrivateUserDb &) = delete;

    // The opened handle stays with this object; get() only lends it.
    int build() {
        if (!dir_.ok() || user_db_open_at(&db_, O_RDWR | O_CREAT, DbFilesAt{nullptr, &dir_}) != 0) return -1;
        return VELMUserDbBuild(db_);
    }
    VELM_USER_DB *get() const { return db_; }

private:
    PrivateDbDir dir_;
    VELM_USER_DB *db_ = nullptr;
};

// Passed to insert_group as its pArg. Both pointers are borrowed and must stay open while the
// build steps run.
struct GroupBuild {
    VELM_USER_DB *users;
    VLIBC_BDB *id_db;
};

// The upper-cased form of a name; false when it cannot be made.
bool upper_case(const std::string &name, std::string &upper) {
    // The first call, without a buffer, measures the result, since a change of case can change the
    // byte length in UTF-8. The second must report the same length; the extra byte for the null is
    // dropped afterwards.
    const int length = VLIBCUnicodeUTF8StrUpper(name.c_str(), nullptr, 0);
    if (length < 0) return false;
    upper.assign(static_cast<size_t>(length) + 1, '\0');
    if (VLIBCUnicodeUTF8StrUpper(name.c_str(), upper.data(), length + 1) != length) return false;
    upper.resize(static_cast<size_t>(length));
    return true;
}

// Only existing local users remain, each once, in the spelling under which
// the user is stored. False when the line must be skipped.
bool clean_members(std::string_view members, VELM_USER_DB *users, std::string &out) {
    // Keyed by the upper-cased name, so "bob,Bob,BOB" is kept once.
    std::unordered_set<std::string> kept;
    size_t start = 0;
    // For "a,b" the pieces start at 0 and 2; start then becomes 4, past the size of 3, and the
    // loop ends. An empty list gives one empty piece, which is skipped.
    while (start <= members.size()) {
        const size_t comma = std::min(members.find(',', start), members.size());
        const std::string member(members.substr(start, comma - start));
        start = comma + 1;
        if (member.empty() || member.front() == '@' || member.find_first_of("\\@") != std::string::npos) continue;
        std::string upper;
        if (!upper_case(member, upper)) {
            VELM_LOG(LOG_ERR, "VLIBCUnicodeUTF8StrUpper(%s) failed " VELM_ERR_FMT, member.c_str(), VELM_ERR_ARGS);
            // A failed conversion gives up the whole line, while an unknown member is merely left
            // out.
            return false;
        }
        if (upper == "NOBODY" || kept.count(upper) != 0) continue;
        char real[kMaxName];
        // A failed lookup drops the member just as a missing user does. With "Bob" stored,
        // "bob,ghost" becomes "Bob".
        if (VELMUserDbCheckExist(users, upper.c_str(), real, sizeof(real)) != 1) continue;
        kept.insert(upper);
        if (!out.empty()) out += ',';
        out += real;
    }
    return true;
}

// Returns 1 when the line was stored, 0 when it was skipped and -1 when a database write failed.
// The line must end in a null, as its length argument is ignored.
int insert_group(VLIBC_BDB *pdb, const char *szKey, int cbKey, const char *szLine, int, void *pArg) {
    const auto *build = static_cast<const GroupBuild *>(pArg);
    unsigned gid = 0;
    if (!parse_id_field(szLine, &gid)) {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        VELM_LOG(LOG_ERR, "%s format error, skip this line " VELM_ERR_FMT, kGroupFile, VELM_ERR_ARGS);
        return 0;
    }
    const std::string key = id_key(gid);
    if (VLIBCBdbSet(build->id_db, key.data(), static_cast<int>(key.size()), szKey, cbKey) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbSet failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    const std::string_view line(szLine);
    const size_t last_colon = line.rfind(':');
    std::string members;
    if (!clean_members(line.substr(last_colon + 1), build->users, members)) return 0;
    // The text up to the last colon stays as it was: "g:x:100:bob,ghost" keeps "g:x:100:" and gets
    // the cleaned list after it.
    const std::string rebuilt = std::string(line.substr(0, last_colon + 1)) + members;
    // The null is stored with the line, hence the added 1.
    if (VLIBCBdbSet(pdb, szKey, cbKey, rebuilt.c_str(), static_cast<int>(rebuilt.size() + 1)) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbSet(%s) failed " VELM_ERR_FMT, szKey, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}

// Unlike local groups, these lines are not matched against the private user database here.
int insert_ldap_group(VLIBC_BDB *pdb, const char *szKey, int cbKey, const char *szLine, int, void *) {
    return store_ldap_line(pdb, szKey, cbKey, szLine, "x:-1:");
}

}  // namespace

int VELMGroupDbBuild(VELM_GROUP_DB *pdbGroup) {
    VLIBC_ARG_NONNULL(pdbGroup, -1);
    // Declared before the steps that use it, so its databases stay open until this function
    // returns.
    PrivateUserDb users;
    if (users.build() != 0) {
        VELM_LOG(LOG_ERR, "Failed to build tmp DB files " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    GroupBuild build{users.get(), pdbGroup->pdbId};
    const bool ldap = ldap_setting_is_yes() && VLIBCFileIsRegular(kLdapGroupFile) == 1;
    const DbBuildStep steps[] = {
        {pdbGroup->pdbName, kGroupFile, 4, insert_group, &build, true},
        {pdbGroup->pdbName, kLdapGroupFile, 1, insert_ldap_group, nullptr, ldap},
        {pdbGroup->pdbDesc, kGroupDescFile, 2, nullptr, nullptr, true},
    };
    if (db_build_steps(steps, kVelmSourceName, __LINE__) != 0) return -1;
    // Runs after the steps because insert_group is what fills the id database.
    if (next_id_store(pdbGroup->pdbId, kGroupFile, kGidMarker, kGidLow, kGidHigh, VELM_GROUP_CURRENT_GID_KEY) != 0) {
        return -1;
    }
    return VELMGroupDbSyncTimeSet(pdbGroup);
}
