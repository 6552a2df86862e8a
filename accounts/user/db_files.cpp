/*
 * Opens, closes and rebuilds the sets of user and group database files, and converts the ids,
 * names and times stored in them. A rebuild fills a private folder first and then moves each
 * finished file over its live name. Sync times recorded in the databases let a later freshness
 * check decide whether a rebuild is due. The id helpers share one fixed-width key format, on which
 * finding the largest id depends.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "common/root_files.h"
#include "internal.h"
#include "velm/accounts/group.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("db_files");

namespace velm::accounts {

const char *const kUserDbFiles[] = {VELM_USER_DB_NAME, VELM_USER_DB_UID, VELM_USER_DB_MISC,
                                    VELM_USER_DB_APPPRIVILEGE, VELM_USER_DB_SHADOW, nullptr};
const char *const kUserSecretDbFiles[] = {VELM_USER_DB_SMB, nullptr};
const char *const kGroupDbFiles[] = {VELM_GROUP_DB_NAME, VELM_GROUP_DB_ID, VELM_GROUP_DB_DESC, nullptr};

namespace {
constexpr char kSettingsFile[] = "/etc/velminfo.conf";
// Both the longest id text accepted and the width of the keys that id_key() writes; the two must
// stay equal.
constexpr int kMaxIdDigits = 16;
}  // namespace

std::string DbFilesAt::path_of(const char *live) const {
    // A private folder takes precedence, and the suffix is then ignored.
    if (dir != nullptr) return dir->path_of(live);
    return std::string(live) + (suffix ? suffix : "");
}

namespace {

// One file of a set. Outside a private folder the name lies in "/tmp",
// where any user may put something first: a link, a non-file, a file that
// another user owns or may write, or a second name of another file (a hard
// link to some root file, which the library would write) is never opened. Root's own file
// stays in place until the library opens it (the sticky /tmp lets no one
// else remove or rename it); a missing one is never left to the library to
// open by name, since another user could put one there in between.
VLIBC_BDB *open_db_file(const std::string &path, int flags, bool in_private_dir) {
    if (in_private_dir) return VLIBCBdbOpen(path.c_str(), flags, 0);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && st.st_nlink == 1 && velm::is_root_only(st))
            return VLIBCBdbOpen(path.c_str(), flags, 0);
        VELM_LOG(LOG_ERR, "%s is not a regular file of root's with one name", path.c_str());
        VLIBC_ERR_SET(VELMERR_ACCESS);
        return nullptr;
    }
    if (errno != ENOENT) {
        VELM_LOG(LOG_ERR, "stat(%s) failed (errno=%m)", path.c_str());
        VLIBC_ERR_SET(VELMERR_STAT);
        return nullptr;
    }
    // Without O_CREAT a missing file is an error of its own, and nothing is created.
    if ((flags & O_CREAT) == 0) {
        VLIBC_ERR_SET(VELMERR_NOT_EXIST);
        return nullptr;
    }
    // O_EXCL makes this fail if anything has appeared at the name since the lstat above. The
    // descriptor only serves to create the file as root's, with mode 0600; the library then opens
    // it by name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "open(%s) failed (errno=%m)", path.c_str());
        VLIBC_ERR_SET(errno == EACCES ? VELMERR_ACCESS : VELMERR_OPEN);
        return nullptr;
    }
    close(fd);
    return VLIBCBdbOpen(path.c_str(), flags, 0);
}

}  // namespace

int open_db_files(const char *const *paths, VLIBC_BDB **handles, int flags, const DbFilesAt &at) {
    for (int count = 0; paths[count] != nullptr; ++count) {
        handles[count] = open_db_file(at.path_of(paths[count]), flags, at.dir != nullptr);
        if (handles[count] == nullptr) {
            // The count includes the slot that just failed; it holds null and is passed over.
            close_db_files(handles, count + 1);
            return -1;
        }
    }
    return 0;
}

void close_db_files(VLIBC_BDB **handles, int count) {
    for (int i = 0; i < count; ++i) {
        if (handles[i] != nullptr) {
            VLIBCBdbClose(handles[i]);
            // Cleared so that a second close of the same set finds nothing to do.
            handles[i] = nullptr;
        }
    }
}

int rebuild_db_files(const char *const *paths, mode_t mode, int (*build_into)(const DbFilesAt &at)) {
    // Declared before the folder, so it ends after it: the folder and its leftovers are still
    // removed as root.
    velm::RootScope root;
    if (!root.ok()) {
        VELM_LOG(LOG_ERR, "seteuid(0) failed (%m)");
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    const PrivateDbDir dir;
    int ret = dir.ok() ? build_into(DbFilesAt{nullptr, &dir}) : -1;
    if (ret != 0) {
        VELM_LOG(LOG_ERR, "Failed to build tmp DB files " VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    // Nothing live is touched unless the whole build succeeded. The files then go live one by one
    // in list order, and the first failure ends the loop.
    for (int i = 0; ret == 0 && paths[i] != nullptr; ++i) {
        // A folder any user made at a live name while the file was missing
        // (after a restart) is moved aside.
        (void)velm::move_folder_aside(paths[i]);
        if (VELMFileReplace(paths[i], dir.path_of(paths[i]).c_str(), mode) != 0) {
            VELM_LOG(LOG_ERR, "VELMFileReplace(%s) failed " VELM_ERR_FMT, paths[i], VELM_ERR_ARGS);
            ret = -1;
        }
    }
    return ret;
}

// An unhealthy set is rebuilt without looking at times. Otherwise the first pair with a non-zero
// result decides, whether that is a stale source or an error, and later pairs are not compared.
int db_files_need_rebuild(const char *const *paths, const SyncSource *sources, int count) {
    if (!VELMUserDbHealthCheck(paths)) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const int stale = VELMUserDbSyncTimeCompare(sources[i].db, sources[i].source);
        if (stale != 0) {
            return stale;
        }
    }
    return 0;
}

// The time is kept inside the database, so it moves with the file when a rebuild renames it into
// place.
int sync_time_set(VLIBC_BDB *db, const char *source) {
    struct stat st {};
    if (stat(source, &st) != 0) {
        VELM_LOG(LOG_ERR, "stat(%s) failed (errno=%m)", source);
        return VLIBC_FAIL(VELMERR_STAT);
    }
    if (VLIBCBdbConfSyncTimeSet(db, static_cast<int32_t>(st.st_mtime)) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbConfSyncTimeSet failed " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

int ldap_sync_time_set(VLIBC_BDB *name_db, const char *ldap_file) {
    // Bound without a list yet: there is no time to record, and the build
    // must not fail for it.
    if (!VELMLdapIsBound(nullptr) || VLIBCFileIsRegular(ldap_file) != 1) {
        return 0;
    }
    if (VLIBCBdbFileSyncTimeSet(name_db, ldap_file) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbFileSyncTimeSet(%s) failed " VELM_ERR_FMT, ldap_file, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

bool ldap_setting_is_yes() {
    char value[16] = {};
    // A missing key, an empty value or a read failure all count as no; the case of "yes" does not
    // matter.
    return VLIBCFileGetKeyValue(kSettingsFile, "ldapbinded", value, sizeof(value), 0) > 0 &&
           strcasecmp(value, "yes") == 0;
}

namespace {

// The marker's number when the first marker line of the file carries one:
// 1 found, 0 none, -1 the file cannot be read.
int read_marker(const char *source, const char *marker_name, long *number) {
    FILE *fp = fopen(source, "re");
    if (fp == nullptr) return VLIBC_FAIL(VELMERR_OPEN);
    char marker[64];
    // For a marker name "next" the prefix is "#$next$", and a line "#$next$1027$" yields 1027.
    snprintf(marker, sizeof(marker), "#$%s$", marker_name);
    const size_t marker_len = strlen(marker);
    char *line = nullptr;
    size_t cap = 0;
    int found = 0;
    while (getline(&line, &cap, fp) >= 0) {
        if (strncmp(line, marker, marker_len) != 0) continue;
        const char *digits = line + marker_len;
        char *end = nullptr;
        errno = 0;
        // strtol alone would also take leading blanks or a sign, so the first character must be a
        // digit. Otherwise end stays null and the marker counts as having no number.
        const long value = isdigit(static_cast<unsigned char>(*digits)) ? strtol(digits, &end, 10) : 0;
        // The number must be closed by '$' and must not have overflowed.
        if (end != nullptr && *end == '$' && errno == 0) {
            *number = value;
            found = 1;
        }
        // Only the first marker line counts, even when its number is unusable; a later one is not
        // tried.
        break;
    }
    free(line);
    fclose(fp);
    return found;
}

// The largest id of an id database: its last key in key order.
int largest_id(VLIBC_BDB *id_db, long *number) {
    // Keys are zero-padded to one width, so key order is numeric order. Unpadded, "9" would sort
    // after "10" and the last key would not be the largest id.
    if (VLIBCBdbCursorSetType(id_db, VLIBC_BDB_CURSOR_LAST) != 0) return VLIBC_FAIL(VELMERR_UNKNOWN);
    void *key = nullptr;
    void *data = nullptr;
    size_t cb_key = 0;
    size_t cb_data = 0;
    int ret = -1;
    if (VLIBCBdbCursorGet(id_db, 1, &key, &cb_key, &data, &cb_data) != 0) {
        VLIBC_ERR_SET(VELMERR_DB_GET);
    } else {
        // Stored keys carry a NUL, which the digit parser would refuse; strnlen drops it and stays
        // within the key's size.
        const std::string_view text(static_cast<const char *>(key), strnlen(static_cast<const char *>(key), cb_key));
        unsigned id = 0;
        if (!parse_id_digits(text, &id)) {
            VLIBC_ERR_SET(VELMERR_FORMAT);
        } else {
            *number = id;
            ret = 0;
        }
    }
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(data);
    return ret;
}

}  // namespace

int next_id_store(VLIBC_BDB *id_db, const char *source, const char *marker_name, long low, long high,
                  const char *record_key) {
    long number = 0;
    const int marked = read_marker(source, marker_name, &number);
    if (marked < 0) {
        return -1;
    }
    // With low 1000 and high 2000, a marker of 1500 is used, while 2500 or no marker at all falls
    // back to the largest stored id. An unreadable source file fails earlier and does not fall
    // back.
    if ((marked == 0 || number < low || number > high) && largest_id(id_db, &number) != 0) {
        return -1;
    }
    // Big-endian, the appliance's own order.
    const uint32_t id = static_cast<uint32_t>(number);
    // An id of 1027 (0x403) becomes the bytes 00 00 04 03.
    const unsigned char value[4] = {static_cast<unsigned char>(id >> 24), static_cast<unsigned char>(id >> 16),
                                    static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    // The record goes into the same database that largest_id() searches, so it is written after
    // the search: a key that is not a number would fail the parse if it sorted last.
    if (VLIBCBdbSet(id_db, record_key, static_cast<int>(strlen(record_key) + 1), value, sizeof(value)) != 0) {
        return VLIBC_FAIL(VELMERR_DB_PUT);
    }
    return 0;
}

bool parse_id_digits(std::string_view digits, unsigned *id) {
    // Sixteen decimal digits cannot overflow the 64-bit sum, so the range needs testing only once,
    // after the loop. 4294967295 passes and 4294967296 does not.
    if (digits.empty() || digits.size() > kMaxIdDigits) return false;
    unsigned long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    *id = static_cast<unsigned>(value);
    return true;
}

// Takes the third field: "bob:x:1026:100" gives 1026. The field may also end with the line, but a
// line with fewer than two colons has none.
bool parse_id_field(const char *line, unsigned *id) {
    const char *field = strchr(line, ':');
    field = field ? strchr(field + 1, ':') : nullptr;
    if (field == nullptr) return false;
    ++field;
    return parse_id_digits(std::string_view(field, strcspn(field, ":")), id);
}

// The returned string counts its NUL, so id 1026 gives "0000000000001026" with a size of 17, ready
// to be used as the key length.
std::string id_key(unsigned id) {
    char key[kMaxIdDigits + 8];
    snprintf(key, sizeof(key), "%016u", id);
    return std::string(key, strlen(key) + 1);
}

// cb_out must be at least 1, because a failure writes an empty string. For "Alice:x" a buffer of 6
// is enough, while 5 gives the too-small error.
int copy_stored_name(const void *value, size_t size, char *out, int cb_out) {
    const char *text = static_cast<const char *>(value);
    const void *colon = memchr(text, ':', size);
    int code = 0;
    if (colon == nullptr) {
        code = VELMERR_FORMAT;
    } else {
        const size_t length = static_cast<size_t>(static_cast<const char *>(colon) - text);
        if (length + 1 > static_cast<size_t>(cb_out)) {
            code = VELMERR_BUFFER_SMALL;
        } else {
            memcpy(out, text, length);
            out[length] = '\0';
            return 1;
        }
    }
    VLIBC_ERR_SET(code);
    out[0] = '\0';
    return 0;
}

int store_ldap_line(VLIBC_BDB *db, const char *key, int cb_key, const char *line, const char *suffix) {
    const char *colon = strchr(line, ':');
    // The colon must be the last character: "alice:" is accepted, "alice" and "alice:x" are not.
    // Such a line returns 0, which a build treats as skipped, not failed.
    if (colon == nullptr || colon[1] != '\0') {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        return 0;
    }
    const std::string value = std::string(line) + suffix;
    if (VLIBCBdbSet(db, key, cb_key, value.c_str(), static_cast<int>(value.size() + 1)) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbSet(%s) failed " VELM_ERR_FMT, key, VELM_ERR_ARGS);
        return -1;
    }
    return 1;
}

}  // namespace velm::accounts
