/*
 * Moves a program and two directories to new places, deleting the old copy when the new one is
 * already there. Command results are not checked and the step returns 0 regardless; a repeated run
 * picks up whatever has not moved yet.
 */
#include <sys/stat.h>

#include "step_helpers.h"
#include "velm/migration.h"

namespace {

bool is_regular(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the new place when both exist, else moves the old one there.
void keep_new(bool new_exists, bool old_exists, const char *remove_old, const char *move_old) {
    // Testing the new place first also matters for directories: mv onto an existing one would put
    // the old directory inside it.
    if (new_exists) {
        velm::migration::run_command_line(remove_old);
    } else if (old_exists) {
        velm::migration::run_command_line(move_old);
    }
}

}  // namespace

// The IPsec programs leave "/usr/local" for the system's own folders.
extern "C" int UpdateIpsecPath(void) {
    keep_new(is_regular("/usr/sbin/ipsec"), is_regular("/usr/local/sbin/ipsec"), "/bin/rm -rf /usr/local/sbin/ipsec",
             "/bin/mv /usr/local/sbin/ipsec /usr/sbin/ipsec");
    // Has to come before the two directory moves, which need this parent to exist.
    if (!is_dir("/usr/velm/ipsec")) velm::migration::run_command_line("/bin/mkdir -p /usr/velm/ipsec");
    keep_new(is_dir("/usr/velm/ipsec/lib"), is_dir("/usr/local/lib/ipsec"), "/bin/rm -rf /usr/local/lib/ipsec",
             "/bin/mv /usr/local/lib/ipsec /usr/velm/ipsec/lib");
    keep_new(is_dir("/usr/velm/ipsec/libexec"), is_dir("/usr/local/libexec/ipsec"), "/bin/rm -rf /usr/local/libexec/ipsec",
             "/bin/mv /usr/local/libexec/ipsec /usr/velm/ipsec/libexec");
    return 0;
}
