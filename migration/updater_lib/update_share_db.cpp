#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "sharing_steps.h"
#include "step_helpers.h"
#include "velm/core/bdb.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/str.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kStep[] = "UpdateShareDB";
constexpr char kDb[] = "/usr/velm/etc/velmshare.db";
constexpr char kDbBackup[] = "/usr/velm/etc/velmshare.db.bak";
constexpr char kSmbConf[] = "/usr/velm/etc/smb.conf";
constexpr char kSmbConfBackup[] = "/usr/velm/etc/smb.conf.updater.4344";

// The section's text between its brackets; false when it has none.
bool section_name(const std::string &line, char *buf, int cb) {
    if (VELMShareParseSectionName(line.c_str(), buf, cb) == 0) return true;
    VELM_LOG(LOG_ERR, "Failed to parse section name[%s], velmerr=0x%04X", line.c_str(), VLIBCErrGet());
    return false;
}

std::string trimmed(std::string_view text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1));
}

// As in every sectioned file, one enclosing pair of double quotes is not
// part of the value: the share configuration writes comments so.
std::string unquoted(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

struct Walk {
    VELM_SHARE_DB *db;
    velm::SzHashOwner hash;
    std::string name;     // the current share section; empty outside one
    bool broken = false;  // the current section had a bad line
    bool failed = false;  // some share was not stored
    std::set<std::string> seen;  // the shares met so far: the first section of a name counts

    void end_section() {
        if (!name.empty() && !broken && VLIBCSzHashCount(hash.get()) > 0 &&
            ShareDBSetOne(db, hash.get(), name.c_str()) != 0) {
            VELM_LOG(LOG_ERR, "ShareDBSetOne() failed! velmerr=0x%04X", VLIBCErrGet());
            failed = true;
        }
        VLIBCSzHashClear(hash.get());
        name.clear();
        broken = false;
    }
    void line(const std::string &text) {
        if (VLIBCFileLineIsSection(text.c_str(), static_cast<int>(text.size()))) {
            end_section();
            char buf[495];
            if (!section_name(text, buf, sizeof buf) || VELMShareSectionTypeGet(buf) != 0) return;
            if (seen.insert(buf).second) {
                name = buf;
            } else {
                VELM_LOG(LOG_ERR, "share [%s] stands more than once in %s, the first is kept", buf, kSmbConf);
            }
            return;
        }
        if (name.empty() || broken) return;
        const std::string t = trimmed(text);
        // Comments say nothing about the share; they never cost it its record.
        if (t.empty() || t[0] == '#' || t[0] == ';') return;
        const size_t eq = t.find('=');
        const std::string key = eq == std::string::npos ? std::string() : trimmed(std::string_view(t).substr(0, eq));
        if (key.empty() || VLIBCSzHashSetValue(hash.addr(), key.c_str(), unquoted(trimmed(std::string_view(t).substr(eq + 1))).c_str()) < 0) {
            VELM_LOG(LOG_ERR, "Failed to set section data. section[%s], velmerr=0x%04X", name.c_str(), VLIBCErrGet());
            broken = true;
            failed = true;
        }
    }
};

bool is_regular(const char *path) {
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" int ShareDBSetOne(VELM_SHARE_DB *pDb, const VLIBCSzHash *pHash, const char *szName) {
    if (!pDb || !pHash || !szName) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VLIBCSzHashCount(pHash) <= 0) return -1;
    VELM_SHARE *share = VLIBShareAllocFromConf(szName, pHash, 0);
    if (!share) {
        VELM_LOG(LOG_ERR, "VLIBShareAllocFromConf [%s] failed. velmerr=0x%04X", szName, VLIBCErrGet());
        return -1;
    }
    const int rc = VELMShareDBSet(pDb, nullptr, share);
    if (rc != 0) VELM_LOG(LOG_ERR, "VELMShareDBSet failed. velmerr=0x%04X", VLIBCErrGet());
    VELMShareFree(share);
    return rc == 0 ? 0 : -1;
}

extern "C" int ShareDBSetFromSmbConf(FILE *fp, VELM_SHARE_DB *pDb) {
    if (!fp || !pDb) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Walk walk{pDb, velm::SzHashOwner(VLIBCSzHashAlloc(1024)), {}, false, false, {}};
    if (!walk.hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    errno = 0;
    while ((n = getline(&line, &cap, fp)) >= 0) walk.line(std::string(line, static_cast<size_t>(n)));
    std::free(line);
    walk.end_section();
    if (!std::feof(fp) || std::ferror(fp)) {
        VELM_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fileno(fp), &st) != 0) {
        VELM_LOG(LOG_ERR, "fstat() failed!! errno=%d/%m", errno);
        return -1;
    }
    return walk.failed ? -1 : 0;
}

// Rebuilds the share database from the share sections of smb.conf. The
// first run's database and smb.conf are kept beside them; once a rebuild
// succeeded, later runs leave the database alone (it has been changed
// since, and smb.conf does not hold every share setting).
extern "C" int UpdateShareDB(void) {
    if (velm::migration::step_done(kStep)) {
        VELM_LOG(LOG_INFO, "[%s] already rebuilt", kDb);
        return 0;
    }
    if (!velm::migration::marker_usable(kStep)) return -1;
    // smb.conf may be root's own link; with none, a later one is written
    // from the database, so nothing is ever to be rebuilt.
    switch (velm::migration::conf_file_state(kSmbConf)) {
        case velm::migration::ConfFile::Absent:
            VELM_LOG(LOG_INFO, "No [%s]: no share database to rebuild", kSmbConf);
            return velm::migration::mark_step_done(kStep);
        case velm::migration::ConfFile::Unusable:
            return -1;
        case velm::migration::ConfFile::Regular:
            break;
    }
    if (VLIBCFileLock(VLIBC_LOCK_SMB | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 5) != 0) {
        VELM_LOG(LOG_ERR, "Failed to lock the share database" VELM_ERR_FMT, VELM_ERR_ARGS);
        return VLIBC_FAIL(VELMERR_LOCK);
    }
    struct Unlock {
        ~Unlock() {
            if (VLIBCFileUnlock(VLIBC_LOCK_SMB) != 0) VLIBCErrSetCode(VELMERR_UNLOCK);
        }
    } unlock;
    // An interrupted run left the original in the backup: keep that one.
    const bool had_db = is_regular(kDb) || is_regular(kDbBackup);
    if (is_regular(kDbBackup)) {
        unlink(kDb);
    } else if (is_regular(kDb) && !velm::run_program({"/bin/mv", "-f", kDb, kDbBackup}).ok()) {
        VELM_LOG(LOG_ERR, "[%s] already exists. Failed to backup." VELM_ERR_FMT, kDb, VELM_ERR_ARGS);
        return -1;
    }
    if (!is_regular(kSmbConfBackup)) (void)velm::run_program({"/bin/cp", kSmbConf, kSmbConfBackup});  // a keepsake
    auto put_back = [&] {
        if (had_db) rename(kDbBackup, kDb);
        else unlink(kDb);
    };
    VELM_SHARE_DB *db = static_cast<VELM_SHARE_DB *>(std::calloc(1, sizeof(VELM_SHARE_DB)));
    if (!db) return put_back(), VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    db->pBdb = VLIBCBdbOpen(kDb, O_RDWR | O_CREAT, 0);
    if (!db->pBdb) {
        VELM_LOG(LOG_ERR, "VLIBCBdbOpen [%s] failed." VELM_ERR_FMT, kDb, VELM_ERR_ARGS);
        std::free(db);
        put_back();
        return -1;
    }
    int rc;
    bool read_whole = false;
    {
        velm::UniqueFile in(std::fopen(kSmbConf, "re"));
        if (!in) {
            VLIBC_ERR_SET(VELMERR_OPEN);
            VELM_LOG(LOG_ERR, "Failed to open [%s] (%m)", kSmbConf);
            rc = -1;
        } else {
            rc = ShareDBSetFromSmbConf(in.get(), db);
            read_whole = std::feof(in.get()) && !std::ferror(in.get());
        }
    }
    VELMShareDBClose(db);
    // A share that could not be stored is logged and left out; the step
    // fails so that the next run rebuilds again. A configuration that could
    // not be read brings the old database back.
    if (!read_whole) put_back();
    if (rc == 0 && velm::migration::mark_step_done(kStep) != 0) VELM_LOG(LOG_ERR, "Failed to record [%s] as done", kStep);
    return rc;
}
