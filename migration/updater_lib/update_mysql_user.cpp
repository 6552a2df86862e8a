#include "step_helpers.h"
#include "velm/migration.h"

// The database server's own account.
extern "C" int UpdateMysqlUser(void) {
    return velm::migration::add_system_user("mysql", 66, 66, "/var/services/mysql", "/bin/false");
}
