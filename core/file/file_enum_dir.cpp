/*
 * Adds to the caller's list the names in one directory that pass a type filter and an optional
 * match.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "common/owners.h"
#include "common/diag.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("file_enum_dir");

extern "C" int VLIBCFileEnumDir(const char *szDir, const char *szMatch, VLIBCSzList **ppList, int flags) {
    if (!szDir || !ppList || !*ppList || flags < 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::UniqueDir dir(opendir(szDir));
    if (!dir) return VLIBC_FAIL(VELMERR_OPEN);
    bool dirs = flags & VLIBC_LINE_ENUM_DIR, files = flags & VLIBC_LINE_ENUM_FILE;
    // Neither type asked for means both.
    if (!dirs && !files) dirs = files = true;
    std::string path;
    while (const dirent *entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        path.assign(szDir).append("/").append(name);
        struct stat st;
        // stat follows links, so a link counts as its target; a dangling link, or an entry removed
        // since readdir, is skipped.
        if (stat(path.c_str(), &st) != 0) continue;
        if (!((dirs && S_ISDIR(st.st_mode)) || (files && S_ISREG(st.st_mode)))) continue;
        // The same flags steer the match: without prefix or suffix, the pattern may stand anywhere
        // in the name.
        if (szMatch && VLIBCFileLineMatch(entry->d_name, szMatch, flags) != 1) continue;
        if (VLIBCSzListPush(ppList, entry->d_name) < 0) return -1;
    }
    return (*ppList)->nItem;
}
