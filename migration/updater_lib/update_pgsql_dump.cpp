#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/root_walk.h"
#include "common/run.h"
#include "step_helpers.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kScript[] = "/tmp/.@DDPGDUMP.sh";
constexpr char kDataLink[] = "/var/services/pgsql";

// Dumps the databases of the previous major version for the new server to
// load. The dump is made under a temporary name and takes its place only
// when it is complete, edited and summed, so that a failed run never
// replaces a good dump; the role admin of the old server becomes postgres.
// The data folder belongs to the database user, who may put links at any
// name in it: the script runs in a folder of root's own made inside it and
// reads the data folder's PG_VERSION on standard input, and the updater
// moves what it made into the data folder.
constexpr char kScriptText[] = R"SH(#!/bin/sh
PREVMAJORVERSION=8.3
[ x"`/bin/cat`" != x"$PREVMAJORVERSION" ] && exit 0
DUMP="pgsql-${PREVMAJORVERSION}.sql"
/usr/velm/etc.defaults/rc.d/S20pgsql.sh start
/usr/velm/pgsql/bin/pg_dumpall -U admin --disable-triggers -f "${DUMP}.tmp" > pg_upgrade_dump.log 2>&1
RESULT=$?
/usr/velm/etc.defaults/rc.d/S20pgsql.sh stop
if [ $RESULT -ne 0 ]; then
	/bin/rm -f "${DUMP}.tmp"
	exit 1
fi
/bin/sed -i -e '/^CREATE ROLE admin;$/s/.*//' -e '/^ALTER ROLE admin[ ;]/s/.*//' \
	-e 's/OWNER = admin/OWNER = postgres/g' -e 's/OWNER TO admin;/OWNER TO postgres;/g' \
	-e 's/ FROM admin;/ FROM postgres;/g' -e 's/ TO admin;/ TO postgres;/g' "${DUMP}.tmp" || exit 1
SUM=`/usr/velm/bin/openssl md5 < "${DUMP}.tmp" | /usr/bin/awk '{print $2}'`
[ -n "$SUM" ] || exit 1
echo "$SUM" > "${DUMP}.md5.tmp" || exit 1
/bin/mv -f "${DUMP}.tmp" "${DUMP}" && /bin/mv -f "${DUMP}.md5.tmp" "${DUMP}.md5"
)SH";

// What the script leaves for the data folder: the log whatever the outcome,
// the dump and its sum only when it succeeded.
constexpr const char *kLog = "pg_upgrade_dump.log";
constexpr const char *kProducts[] = {"pgsql-8.3.sql", "pgsql-8.3.sql.md5"};

// The database's data folder (the target of root's link), reached with no
// link on the way, and its version file read as a regular file with one
// name (a FIFO there never holds the update up). An empty version when
// there is no data folder or no such file.
struct DataFolder {
    velm::UniqueFd fd;
    std::string version;
};

DataFolder open_data_folder() {
    DataFolder data;
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(kDataLink, target, sizeof target - 1);
    if (n <= 0) return data;
    data.fd = velm::walk_dir(std::string(target, static_cast<size_t>(n))).fd;
    if (!data.fd) {
        VELM_LOG(LOG_ERR, "cannot open the data folder %s [%m]", target);
        return data;
    }
    const velm::UniqueFd version = velm::open_regular_at(data.fd.get(), "PG_VERSION", O_RDONLY);
    char text[64] = {};
    const ssize_t got = version ? read(version.get(), text, sizeof text - 1) : -1;
    if (got > 0) data.version.assign(text, static_cast<size_t>(got));
    return data;
}

// Moves `name` from root's folder into the data folder: the rename replaces
// whatever the database user put at the name, never following it.
bool move_out(int scratch, int data, const char *name) {
    if (renameat(scratch, name, data, name) == 0) return true;
    VELM_LOG(LOG_ERR, "failed to move %s into the data folder [%m]", name);
    return false;
}

// Empties root's folder and removes it.
void remove_scratch(int scratch, int data, const std::string &name) {
    const int fd = dup(scratch);
    velm::UniqueDir dir(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!dir && fd >= 0) close(fd);
    while (dir) {
        const struct dirent *e = readdir(dir.get());
        if (!e) break;
        const std::string entry = e->d_name;
        if (entry != "." && entry != "..") (void)!unlinkat(scratch, entry.c_str(), 0);  // a leftover only
    }
    if (unlinkat(data, name.c_str(), AT_REMOVEDIR) != 0) VELM_LOG(LOG_ERR, "failed to remove %s [%m]", name.c_str());
}

// Runs the script in root's folder inside the data folder (or, without a
// data folder, with nothing to read: the script then ends at once) and
// moves its outputs into the data folder.
bool run_dump() {
    const DataFolder data = open_data_folder();
    std::string scratch_name;
    velm::UniqueFd scratch;
    if (data.fd) {
        scratch = velm::make_private_dir_at(data.fd.get(), ".@DDPGDUMP.", scratch_name);
        if (!scratch) {
            VELM_LOG(LOG_ERR, "cannot make a folder in the data folder [%m]");
            return false;
        }
    }
    const int cwd = scratch ? scratch.get() : -1;
    const velm::RunResult r =
        velm::run_program({"/bin/sh", kScript}, velm::RunOptions().with_input(data.version).with_in_child([cwd] {
            if ((cwd >= 0 ? fchdir(cwd) : chdir("/")) != 0) _exit(255);
        }));
    if (!scratch) return r.ok();
    bool ok = r.ok();
    struct stat st {};
    if (fstatat(scratch.get(), kLog, &st, AT_SYMLINK_NOFOLLOW) == 0)
        ok = move_out(scratch.get(), data.fd.get(), kLog) && ok;
    for (const char *product : kProducts) {
        if (!ok || fstatat(scratch.get(), product, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        ok = move_out(scratch.get(), data.fd.get(), product);
    }
    remove_scratch(scratch.get(), data.fd.get(), scratch_name);
    return ok;
}

}  // namespace

extern "C" int UpdatePgsqlDump(void) {
    if (velm::migration::write_fresh_script(kScript, kScriptText) != 0) {
        VELM_LOG(LOG_ERR, "failed to create script for upgrading PostgreSQL [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        unlink(kScript);
        return -1;
    }
    const bool ok = access(kScript, F_OK) == 0 && run_dump();
    if (!ok) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "failed to dump database [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    unlink(kScript);
    return ok ? 0 : -1;
}
