// Private helpers of the user and group databases: sets of database files,
// temporary files of a rebuild, freshness, the next-id records and LDAP
// settings.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "common/root_scope.h"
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

// ".tmp.%u" and ".tmpdb.%u" with this process's id.
std::string pid_suffix(const char *format);

// Opens paths[i] + suffix into handles[i] for every listed file; on a
// failure the ones opened are closed again and all handles are null.
int open_db_files(const char *const *paths, VLIBC_BDB **handles, int flags, const char *suffix);
void close_db_files(VLIBC_BDB **handles, int count);

// Makes an empty file for each path + suffix, without following a link and
// without taking over a file that is already there (a leftover of an earlier
// process with the same id is removed first). 0, or -1 with the record set.
int create_temp_files(const char *const *paths, const std::string &suffix);
void remove_files(const char *const *paths, const std::string &suffix);

// Rebuilds a set of database files as root: temporary files are made and
// filled by build_into(suffix), then renamed over the live files with the
// mode; the temporaries are gone afterwards in every case.
int rebuild_db_files(const char *const *paths, mode_t mode, int (*build_into)(const char *suffix));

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
