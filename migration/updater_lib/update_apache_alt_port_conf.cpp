#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/diag.h"
#include "common/run.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

// Alternative-port sites inherit the main site's rewrite rules. A site that
// holds "RewriteOptions Inherit" already (an earlier run edited it) is left
// alone, so that a second run adds no second line. Only the site folders
// that exist are searched (find fails on a missing one, and an appliance
// may have only one of them). find's status does not tell a failed sed, so
// it prints the sites whose edit failed: any such site, or a failed find,
// fails the step, and the next run finishes the edit.
extern "C" int UpdateApacheAltPortConf(void) {
    std::vector<std::string> argv = {"/bin/busybox", "find"};
    for (const char *folder : {"/usr/velm/etc/sites-available", "/usr/velm/etc/sites-enabled"}) {
        struct stat st;
        if (stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) argv.emplace_back(folder);
    }
    if (argv.size() == 2) return 0;
    // Sites without the line yet get it from sed; a site whose sed failed is
    // printed.
    const std::string edit = "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g";
    const std::vector<std::string> select = {"-type", "f", "-name", "*.alt_port*"};
    const std::vector<std::string> unless = {"!", "-exec", "grep", "-q", "-F", "RewriteOptions Inherit", "{}", ";"};
    const std::vector<std::string> failed = {"!", "-exec", "sed", "-i", edit, "{}", ";", "-print"};
    for (const auto *part : {&select, &unless, &failed}) argv.insert(argv.end(), part->begin(), part->end());
    const velm::RunResult find = velm::run_program(argv, velm::RunOptions().with_out(velm::Stream::capture()));
    if (!find.ok() || !find.out.empty()) {
        VELM_LOG(LOG_ERR, "Fail to UpdateApacheAltPortConf");
        return -1;
    }
    return 0;
}
