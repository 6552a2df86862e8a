// Searches of the process list.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/proc.h"

// Searches the output of ps by handing ps_matching_lines a captureless callback, with its state in
// a small struct passed through the void pointer. VLIBCPs collects pids, VLIBCProcIsProcAlive
// reduces that count to 1 or 0, and VLIBCProcNameInPs judges a single line.
VELM_SOURCE_NAME("proc_ps");

namespace {
constexpr int kAliveCapacity = 256;
}

int VLIBCPs(const char *szName, int *pPids, int cPids) {
    VLIBC_ARG_NONNULL(szName, -1);
    VLIBC_ARG_CHECK(pPids != nullptr || cPids <= 0, -1);
    struct Count {
        int *pids;
        int capacity;
        int found;
    } count{pPids, cPids, 0};
    auto each = [](const char *text, void *ctx) {
        auto *c = static_cast<Count *>(ctx);
        while (isspace(static_cast<unsigned char>(*text))) {
            ++text;
        }
        char *end = nullptr;
        const long pid = strtol(text, &end, 10);
        // A line without a leading process id is not a process (and a pid
        // of 0 would signal the caller's own group).
        if (end == text || pid <= 0) {
            return true;
        }
        // Counting goes on past the capacity: with room for 2 and five matches, two pids are
        // stored and 5 is returned, so callers must not use the result as an array bound.
        if (c->found < c->capacity) {
            c->pids[c->found] = static_cast<int>(pid);
        }
        ++c->found;
        return true;
    };
    if (velm::proc::ps_matching_lines("-Iwww", szName, each, &count) != 0) return VLIBC_FAIL(VELMERR_READ);
    return count.found;
}

int VLIBCProcIsProcAlive(const char *szName) {
    if (szName == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    int pids[kAliveCapacity];
    // A failed search gives -1 and so also reads as 0 here.
    return VLIBCPs(szName, pids, kAliveCapacity) > 0 ? 1 : 0;
}

int VLIBCProcNameInPs(const char *szName) {
    if (szName == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    struct First {
        const char *name;
        bool contains;
    } first{szName, false};
    auto each = [](const char *text, void *ctx) {
        auto *f = static_cast<First *>(ctx);
        // The line matched the name as a regular expression; this asks for the literal text, so
        // "a.c" matching "abc" gives false.
        f->contains = strstr(text, f->name) != nullptr;
        return false;  // only the first matching line counts
    };
    if (velm::proc::ps_matching_lines("-I", szName, each, &first) != 0) {
        return 0;
    }
    return first.contains ? 1 : 0;
}
