#include <unistd.h>

#include "common/diag.h"
#include "common/run.h"
#include "step_helpers.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kScript[] = "/tmp/.@DDPGDUMP.sh";

// Dumps the databases of the previous major version for the new server to
// load. The dump is made under a temporary name and takes its place only
// when it is complete, edited and summed, so that a failed run never
// replaces a good dump; the role admin of the old server becomes postgres.
constexpr char kScriptText[] = R"SH(#!/bin/sh
_PGDATA=/var/services/pgsql
PGDATA=`/usr/bin/readlink "${_PGDATA}"`
PREVMAJORVERSION=8.3
[ x"`/bin/cat "${PGDATA}/PG_VERSION" 2>/dev/null`" != x"$PREVMAJORVERSION" ] && exit 0
DUMP="${PGDATA}/pgsql-${PREVMAJORVERSION}.sql"
/usr/velm/etc.defaults/rc.d/S20pgsql.sh start
/usr/velm/pgsql/bin/pg_dumpall -U admin --disable-triggers -f "${DUMP}.tmp" > "${PGDATA}/pg_upgrade_dump.log" 2>&1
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

}  // namespace

extern "C" int UpdatePgsqlDump(void) {
    if (velm::migration::write_fresh_script(kScript, kScriptText) != 0) {
        VELM_LOG(LOG_ERR, "failed to create script for upgrading PostgreSQL [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
        unlink(kScript);
        return -1;
    }
    const bool ok = access(kScript, F_OK) == 0 && velm::run_program({"/bin/sh", kScript}).ok();
    if (!ok) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "failed to dump database [%m]" VELM_ERR_FMT, VELM_ERR_ARGS);
    }
    unlink(kScript);
    return ok ? 0 : -1;
}
