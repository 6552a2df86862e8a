// Readers of the registry files: a directory, a file, a section.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "internal.h"

// Reads service registry files into linked lists of C records. A directory read passes its files
// one by one to the file reader, which takes settings from [global] and hands the other validly
// named sections to the section reader. Records are linked in front of the caller's list, so
// *ppList must be null or a valid list on entry, and the newest record comes first. A bad section
// or file is logged and skipped, so one broken entry does not hide its neighbours; a file fails as
// a whole when it yields no service section.
VELM_SOURCE_NAME("service_conf");

using namespace velm::service;

namespace {

// "section:key" into its two parts; both must be non-empty.
bool split_text_key(const std::string &value, bool trimmed, std::string *section, std::string *key) {
    // The first colon splits, so "app:menu:title" gives "app" and "menu:title". The outputs are
    // written after both parts pass the check, so a refused value leaves them as they were.
    size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    std::string_view a = std::string_view(value).substr(0, colon), b = std::string_view(value).substr(colon + 1);
    // With trimmed set, " app : title " gives "app" and "title"; without it the spaces stay part
    // of the names, and a part made of spaces counts as non-empty.
    if (trimmed) {
        a = trim(a);
        b = trim(b);
    }
    if (a.empty() || b.empty()) return false;
    *section = a;
    *key = b;
    return true;
}

}  // namespace

extern "C" int VELMServiceConfSectionGet(const char *szPath, const char *szSection,
                                         VELM_SERVICE_CONF_SECTION **ppList) {
    if (!szPath || !szSection || !ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    auto pairs = section_pairs(szPath, szSection);
    // A failed read and an empty section both end here, but the not-found code is set for the
    // empty one alone; the log tells them apart by -1 and 0.
    if (!pairs || pairs->empty()) {
        if (pairs) VLIBC_ERR_SET(VELMERR_SECTION_NOT_FOUND);
        VELM_LOG(LOG_ERR, "Failed to VLIBCFileGetSection, file: %s, section name: %s, nHashRecords: %d, velmerr=" VELM_ERR_FMT,
                 szPath, szSection, pairs ? 0 : -1, VELM_ERR_ARGS);
        return -1;
    }
    // The pointer it returns points into pairs, so it holds while pairs lives and is not changed;
    // null means that the key is absent.
    auto get = [&pairs](const char *key) -> const std::string * {
        auto it = pairs->find(key);
        return it == pairs->end() ? nullptr : &it->second;
    };
    // Zeroed memory lets absent optional keys read as empty text, a cleared flag or a null port
    // list, and lets a half-filled record be freed on the error paths.
    auto *rec = static_cast<VELM_SERVICE_CONF_SECTION *>(std::calloc(1, sizeof(VELM_SERVICE_CONF_SECTION)));
    if (!rec) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // The error code is set before the log line, which prints it, and the record is freed here
    // because it is not linked into the caller's list yet.
    auto fail_missing = [&](const char *key) {
        VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        VELM_LOG(LOG_ERR, "Get key \"%s\" fail! (file: %s, section name: %s), velmerr=" VELM_ERR_FMT, key, szPath,
                 szSection, VELM_ERR_ARGS);
        VELMServiceConfSectionFree(rec);
        return -1;
    };
    copy_text(rec->szName, szSection);
    std::string part1, part2;
    // A missing or malformed title_key is no error: its two fields stay empty and the plain title,
    // which is required, still stands.
    if (const std::string *v = get("title_key"); v && split_text_key(*v, true, &part1, &part2)) {
        copy_text(rec->szTitleSection, part1);
        copy_text(rec->szTitleKey, part2);
    }
    const std::string *title = get("title");
    if (!title) return fail_missing("title");
    copy_text(rec->szTitle, *title);
    // Unlike title_key, this value is split untrimmed, so spaces around the colon end up in the
    // stored names.
    if (const std::string *v = get("desc_key"); v && split_text_key(*v, false, &part1, &part2)) {
        copy_text(rec->szDescSection, part1);
        copy_text(rec->szDescKey, part2);
    }
    const std::string *desc = get("desc");
    if (!desc) return fail_missing("desc");
    copy_text(rec->szDesc, *desc);
    if (const std::string *v = get("port_forward")) {
        // The first 31 characters are compared without regard to case or outer spaces: " Yes "
        // turns the flag on, while "true" or "1" leaves it off.
        rec->portForward = trim(lower(v->substr(0, 31))) == "yes";
    }
    auto fail_ports = [&](const char *target) {
        VELM_LOG(LOG_ERR, "Service get port error, filepath: %s, section name: %s, target: %s, velmerr=" VELM_ERR_FMT,
                 szPath, szSection, target, VELM_ERR_ARGS);
        VELMServiceConfSectionFree(rec);
        return -1;
    };
    // Source ports may be left out, but a value that is present and cannot be parsed fails the
    // whole section.
    if (const std::string *v = get("src.ports");
        v && VELMServiceConfPortsGet(v->c_str(), VELM_SERVICE_PORT_SRC, &rec->pSrcPorts) != 0) {
        return fail_ports("srcPort");
    }
    const std::string *dst = get("dst.ports");
    // Destination ports are required. No parser runs for an absent key, so the error code has to
    // be set here for the log in fail_ports.
    if (!dst) VLIBC_ERR_SET(VELMERR_NOT_FOUND);
    if (!dst || VELMServiceConfPortsGet(dst->c_str(), VELM_SERVICE_PORT_DST, &rec->pDstPorts) != 0) {
        return fail_ports("dstPort");
    }
    // Linking is the last step, so a failure above leaves the caller's list unchanged.
    rec->pNext = *ppList;
    *ppList = rec;
    return 0;
}

extern "C" int VELMServiceConfGet(const char *szPath, VELM_SERVICE_CONF **ppList) {
    if (!szPath || !ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    auto names = section_names(szPath);
    if (!names || names->empty()) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCFileEnumSection %s(ret: %d) or 0 section, velmerr=" VELM_ERR_FMT, szPath,
                 names ? 0 : -1, VELM_ERR_ARGS);
        if (names) VLIBC_ERR_SET(VELMERR_SECTION_NOT_FOUND);
        return -1;
    }
    // The [global] section carries settings but no service, so a file with nothing else is refused
    // before a record is allocated.
    if (names->size() == 1 && names->front() == "global") {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        VELM_LOG(LOG_ERR,
                 "Configure file format error! (file: %s) Only [global] section, you should add at least one service "
                 "section in the file. velmerr=" VELM_ERR_FMT,
                 szPath, VELM_ERR_ARGS);
        return -1;
    }
    auto *rec = static_cast<VELM_SERVICE_CONF *>(std::calloc(1, sizeof(VELM_SERVICE_CONF)));
    if (!rec) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // Version 1 applies when [global] or its version key is absent; a version text that does not
    // start with a number becomes 0 through atoi.
    rec->version = 1;
    for (const std::string &name : *names) {
        if (!valid_section_name(name)) {
            if (name.empty()) VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            VELM_LOG(LOG_ERR,
                     "Section name format error (File: %s, Section Name: [%s])! It can not be empty, and just can "
                     "composed of a~z, 0~9, `-`, '_', velmerr=" VELM_ERR_FMT,
                     szPath, name.c_str(), VELM_ERR_ARGS);
            continue;
        }
        if (name == "global") {
            auto pairs = section_pairs(szPath, "global");
            if (!pairs) {
                VELM_LOG(LOG_ERR,
                         "Failed to VLIBCFileGetSection, file: %s, section name: global, nHashRecords: %d, "
                         "velmerr=" VELM_ERR_FMT,
                         szPath, -1, VELM_ERR_ARGS);
                continue;
            }
            if (auto it = pairs->find("version"); it != pairs->end()) rec->version = std::atoi(it->second.c_str());
            if (auto it = pairs->find("support_key"); it != pairs->end()) copy_text(rec->szSupportKey, it->second);
            if (auto it = pairs->find("run_key"); it != pairs->end()) copy_text(rec->szRunKey, it->second);
            continue;
        }
        // The result is ignored on purpose of the loop: a section that fails has logged its reason
        // and added nothing, and the check of pSections below catches the case where none
        // succeeded.
        VELMServiceConfSectionGet(szPath, name.c_str(), &rec->pSections);
    }
    if (!rec->pSections) {
        VELM_LOG(LOG_ERR, "Get service section fail. (file: %s), velmerr=" VELM_ERR_FMT, szPath, VELM_ERR_ARGS);
        VELMServiceConfFree(rec);
        return -1;
    }
    rec->pNext = *ppList;
    *ppList = rec;
    return 0;
}

extern "C" int VELMServiceConfEnumDir(VELM_SERVICE_CONF **ppList, const char *szDir) {
    if (!ppList || !szDir) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::UniqueDir dir(opendir(szDir));
    if (!dir) return VLIBC_FAIL(VELMERR_EXEC);
    std::vector<std::string> entries;
    while (dirent *entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // The name is copied because a later readdir may overwrite the entry it returned.
        entries.emplace_back(entry->d_name);
    }
    // readdir gives no fixed order, so sorting makes the result repeatable. Since records go in
    // front, files "a" and "b" end up in the list as b, then a.
    std::sort(entries.begin(), entries.end());
    int read = 0;
    for (const std::string &name : entries) {
        const std::string path = std::string(szDir) + "/" + name;
        // Files that fail are not counted and do not stop the loop, so 0 can mean an empty
        // directory or one without a usable file.
        if (VELMServiceConfGet(path.c_str(), ppList) == 0) ++read;
    }
    return read;
}

extern "C" int VELMServiceConfEnum(VELM_SERVICE_CONF **ppList, int where) {
    if (!ppList || where < 1 || where > 3) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int total = 0;
    // A directory that cannot be opened returns -1, which max turns into 0: with -1 from one
    // directory and 4 from the other, the total is 4.
    if (where & VELM_SERVICE_CONF_WHERE_SYS) total += std::max(0, VELMServiceConfEnumDir(ppList, VELM_SERVICE_CONF_SYS_DIR));
    if (where & VELM_SERVICE_CONF_WHERE_PKG) total += std::max(0, VELMServiceConfEnumDir(ppList, VELM_SERVICE_CONF_PKG_DIR));
    return total;
}
