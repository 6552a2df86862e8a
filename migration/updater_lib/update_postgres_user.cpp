#include "step_helpers.h"
#include "velm/migration.h"

// The PostgreSQL server's own account.
extern "C" int UpdatePostgresUser(void) {
    return velm::migration::add_system_user("postgres", 55, 55, "/var/services/pgsql", "/bin/sh");
}
