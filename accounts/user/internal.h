// Private helpers of the user and group databases: sets of database files,
// temporary files of a rebuild, freshness, the next-id records and LDAP
// settings.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "common/root_scope.h"
#include "velm/accounts/group.h"
#include "velm/accounts/user.h"

namespace velm::accounts {

inline constexpr char kPasswdFile[] = "/etc/passwd";
inline constexpr char kShadowFile[] = "/etc/shadow";
inline constexpr char kUserConfFile[] = "/etc/velmuser.conf";
inline constexpr char kAppPrivilegeFile[] = "/etc/velmappprivilege.conf";
inline constexpr char kSmbPasswdFile[] = "/usr/velm/etc/private/smbpasswd";
inline constexpr char kLdapUserFile[] = "/usr/velm/etc/private/ldap_user";
inline constexpr char kGroupFile[] = "/etc/group";
inline constexpr char kGroupDescFile[] = "/etc/group_desc";
inline constexpr char kLdapGroupFile[] = "/usr/velm/etc/private/ldap_group";

// Database files, null-terminated, in the order of their handles.
extern const char *const kUserDbFiles[];
extern const char *const kUserSecretDbFiles[];
extern const char *const kGroupDbFiles[];

// A fresh folder of this process's own beside the databases
// ("/tmp/.db.build.XXXXXX", mode 0700) in which the database library
// creates a build's files under the live files' names: no other user can
// read them or put anything in their place while they are filled, and no
// empty file has to be made first (the library would report it as damaged).
// The folder and the files in it go when the owner ends.
class PrivateDbDir {
public:
    PrivateDbDir();
    ~PrivateDbDir();
    PrivateDbDir(const PrivateDbDir &) = delete;
    PrivateDbDir &operator=(const PrivateDbDir &) = delete;
    // False when the folder could not be made (the record is set).
    bool ok() const { return !path_.empty(); }
    // The namesake of a live database file inside the folder.
    std::string path_of(const char *live) const;

private:
    std::string path_;
};

// Where a set of database files is opened: the live files (a caller's
// suffix appended, if any), or their namesakes in a private folder.
struct DbFilesAt {
    const char *suffix = nullptr;
    const PrivateDbDir *dir = nullptr;
    std::string path_of(const char *live) const;
};

// Opens every listed file at `at` into handles[i]; on a failure the ones
// opened are closed again and all handles are null.
int open_db_files(const char *const *paths, VLIBC_BDB **handles, int flags, const DbFilesAt &at);
void close_db_files(VLIBC_BDB **handles, int count);

// The open-from-files operations at any location: 0 and a new handle in
// place of the caller's (closed first), or -1.
int user_db_open_at(VELM_USER_DB **ppdbUser, int flags, const DbFilesAt &at);
int user_secret_db_open_at(VELM_USER_SECRET_DB **ppdbSecret, int flags, const DbFilesAt &at);
int group_db_open_at(VELM_GROUP_DB **ppdbGroup, int flags, const DbFilesAt &at);

// Rebuilds a set of database files as root: build_into() fills a private
// folder's set, whose files are then renamed over the live files with the
// mode; the folder is gone afterwards in every case.
int rebuild_db_files(const char *const *paths, mode_t mode, int (*build_into)(const DbFilesAt &at));

// Health, then each (database, source) pair in order: 1 when the set must
// be rebuilt, 0 when fresh, -1.
struct SyncSource {
    VLIBC_BDB *db;
    const char *source;
};
int db_files_need_rebuild(const char *const *paths, const SyncSource *sources, int count);

// The source file's modification time as a sync-time record.
int sync_time_set(VLIBC_BDB *db, const char *source);
// The LDAP list's time into the name database when LDAP is bound and the
// list is there.
int ldap_sync_time_set(VLIBC_BDB *name_db, const char *ldap_file);

// "ldapbinded" is "yes" in the appliance settings.
bool ldap_setting_is_yes();

// Writes the next-id record: the marker number of the source file when it
// lies within [low, high], else the largest id of the id database.
int next_id_store(VLIBC_BDB *id_db, const char *source, const char *marker_name, long low, long high,
                  const char *record_key);

// The id field of a passwd or group line: at most 16 decimal digits that
// fit an id. False for a missing or malformed field.
bool parse_id_field(const char *line, unsigned *id);
bool parse_id_digits(std::string_view digits, unsigned *id);
// The "%016u" key of an id (16 digits and the NUL).
std::string id_key(unsigned id);

// The stored name of a lookup: the value's first field into the caller's
// buffer (cleared on failure). 1, or 0 with the record set.
int copy_stored_name(const void *value, size_t size, char *out, int cb_out);

// Stores the line followed by the suffix (and a NUL) under the key; used for
// the LDAP lists, whose lines are a name and its one ':'.
int store_ldap_line(VLIBC_BDB *db, const char *key, int cb_key, const char *line, const char *suffix);

// The lookup of a check-exist call, its argument checks and its not-found
// code reported under the caller's source name and line: 1 when the name is
// stored (its stored spelling copied when szRealName is given), 0 with the
// record set, or -1 when the database read failed and the caller logs it.
int name_db_check_exist(VLIBC_BDB *name_db, const char *szNameUpper, char *szRealName, int cbRealName,
                        int not_found_code, const char *caller, int line);

// One source file read into a database by a build; skipped unless wanted.
struct DbBuildStep {
    VLIBC_BDB *db;
    const char *source;
    int fields;
    VELM_DB_LINE_HANDLER handler;
    void *arg;
    bool wanted;
};
// Runs the steps in order and stops at the first failure, logged under the
// caller's source name and line. 0 or -1.
int db_build_steps(std::span<const DbBuildStep> steps, const char *caller, int line);

}  // namespace velm::accounts
