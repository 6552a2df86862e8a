// The process record, read from "/proc/<pid>/status".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"
#include "velm/core/strlist.h"

// Fills a process record by reading a whole status file into a string list and running one small
// parser per wanted key over it. VLIBCProcGetByPid allocates a zeroed record, stores the pid and
// hands it to VLIBCProcStatusParse, which builds the path from that pid and leaves the rest to
// status_file_parse. The first key that is missing or does not parse ends the work with -1, so a
// caller's own record may then be partly filled.
VELM_SOURCE_NAME("proc_info");

namespace {

// The text after "Key:" of the first line with that key, or null. The
// lines are looked up by key: kernels differ in their order.
const char *field(VLIBCSzList *lines, std::string_view key) {
    for (int i = 0; i < lines->nItem; ++i) {
        const char *line = VLIBCSzListGet(lines, i);
        // The colon test keeps a key from matching a longer one that starts the same way. It runs
        // only after strncmp has matched the whole key, so the index stays within the line.
        if (strncmp(line, key.data(), key.size()) == 0 && line[key.size()] == ':') {
            return line;
        }
    }
    return nullptr;
}

bool parse_name(const char *line, VLIBC_PROC_INFO *info) {
    const char *name = line + strlen("Name:");
    while (*name == '\t' || *name == ' ') {
        ++name;
    }
    const size_t length = strcspn(name, "\n");
    if (length == 0) {
        return false;
    }
    // The kernel keeps 15 characters; anything longer is cut to the field.
    const size_t kept = length < sizeof(info->szName) - 1 ? length : sizeof(info->szName) - 1;
    memcpy(info->szName, name, kept);
    info->szName[kept] = '\0';
    return true;
}

}  // namespace

int velm::proc::status_file_parse(const char *path, VLIBC_PROC_INFO *pInfo) {
    VLIBCSzList *lines = VLIBCSzListAlloc(1024);
    if (lines == nullptr) {
        return -1;
    }
    // The list goes in by address because a list that grows can move to a new block; the frees use
    // the updated pointer.
    if (VLIBCFileReadLines(path, &lines) != 0) {
        VLIBCSzListFree(lines);
        return -1;
    }

    struct Field {
        const char *key;
        bool (*parse)(const char *line, VLIBC_PROC_INFO *info);
    };
    // Each parser demands every conversion it names: "Uid:\t1000\t0\t0\t0" gives uid 1000 and euid
    // 0, and the last two numbers are ignored.
    static constexpr Field kFields[] = {
        {"Name", parse_name},
        {"State", [](const char *l, VLIBC_PROC_INFO *i) { return sscanf(l, "State:\t%c", &i->state) == 1; }},
        {"PPid", [](const char *l, VLIBC_PROC_INFO *i) { return sscanf(l, "PPid:\t%d", &i->ppid) == 1; }},
        {"Uid", [](const char *l, VLIBC_PROC_INFO *i) { return sscanf(l, "Uid:\t%d\t%d", &i->uid, &i->euid) == 2; }},
        {"Gid", [](const char *l, VLIBC_PROC_INFO *i) { return sscanf(l, "Gid:\t%d\t%d", &i->gid, &i->egid) == 2; }},
    };
    int result = 0;
    for (const Field &f : kFields) {
        const char *line = field(lines, f.key);
        if (line == nullptr) {
            VLIBC_ERR_SET(VELMERR_OPERATION);
            result = -1;
            break;
        }
        if (!f.parse(line, pInfo)) {
            syslog(LOG_ERR, "%s:%d Fail to parse %s from %s" VELM_ERR_FMT, kVelmSourceName, __LINE__, f.key,
                   line, VELM_ERR_ARGS);
            VLIBC_ERR_SET(VELMERR_OPERATION);
            result = -1;
            break;
        }
    }
    VLIBCSzListFree(lines);
    return result;
}

int VLIBCProcStatusParse(VLIBC_PROC_INFO *pInfo) {
    VLIBC_ARG_NONNULL(pInfo, -1);
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/status", pInfo->pid);
    return velm::proc::status_file_parse(path, pInfo);
}

// On success the caller owns the record and releases it with VLIBCProcInfoFree; on failure *ppInfo
// is left untouched.
int VLIBCProcGetByPid(int pid, VLIBC_PROC_INFO **ppInfo) {
    VLIBC_ARG_CHECK(0 < pid, -1);
    VLIBC_ARG_NONNULL(ppInfo, -1);
    auto *info = static_cast<VLIBC_PROC_INFO *>(calloc(1, sizeof(VLIBC_PROC_INFO)));
    if (info == nullptr) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    info->pid = pid;
    if (VLIBCProcStatusParse(info) != 0) {
        free(info);
        return -1;
    }
    *ppInfo = info;
    return 0;
}

VLIBC_PROC_INFO *VLIBCProcInfoFree(VLIBC_PROC_INFO *pInfo) {
    free(pInfo);
    return nullptr;
}
