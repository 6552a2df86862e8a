// Private helpers shared by the process, database, scrambler and base64
// operations of the core library.
#pragma once

#include "common/child_wait.h"

#include <signal.h>

#include "velm/core/proc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm::scramble {

// The three tables of a byte scrambler: a permutation, its inverse and a
// pairing (an involution without fixed points).
struct Tables {
    uint8_t perm[256];
    uint8_t inv[256];
    uint8_t pair[256];
};

// Builds the tables from a key; the same key always gives the same tables.
void build_tables(std::string_view key, Tables &tables);

// Scrambles n bytes from `in` to `out` (they may be the same buffer). The
// position counters start at 0 for every call, so applying it twice gives the
// input back.
void transform(const Tables &tables, const uint8_t *in, size_t n, uint8_t *out);

// The key of a scrambler: the setting `name` of "/etc.defaults/velminfo.conf"
// when present, else the built-in default. Read once per process; the error
// record is left as it was.
const std::string &key_setting(const char *name, std::string_view fallback);

// Tables of the password scrambler, rebuilt by VELMCryptTableInit.
Tables &password_tables();

// Tables of the database record scrambler, built at the first use.
const Tables &record_tables();

}  // namespace velm::scramble

namespace velm::proc {

// Puts standard input, output and error on "/dev/null" (in a child).
void null_stdio();

}  // namespace velm::proc

namespace velm::bdb {

// The error code of a failed database call: EIO and EINTR have their own
// codes, ENOSPC too where `nospace` is set; anything else is `fallback`.
int errno_code(int err, int fallback, bool nospace);

// After a failed db-><call>: logs "errno=%d/%m, db-><call> failed." at the
// caller's location and records the code errno_code gives for errno.
void report_db_failure(const char *source, int line, const char *call, int fallback, bool nospace);

}  // namespace velm::bdb

#define VLIBC_BDB_FAILED(call, fallback, nospace) \
    ::velm::bdb::report_db_failure(kVelmSourceName, __LINE__, call, fallback, nospace)

namespace velm::bdb {

}  // namespace velm::bdb

namespace velm::proc {

// Applies the child set-up flags of VLIBCProcFork in their order; with the
// detach flag only the grandchild returns.
void apply_child_flags(int flags);

// In a child: forks once more and ends the calling (middle) child with status
// 0 (255 when that fork fails); only the grandchild returns.
void become_grandchild();

// Runs "/bin/ps" with the option and calls `line` with every line of its
// output (line end removed) that matches the name as a basic regular
// expression, as grep would, and is not a line of a grep for the name.
// `line` returns false to stop early. 0, or -1 when ps cannot be run.
[[nodiscard]] int ps_matching_lines(const char *option, const char *name, bool (*line)(const char *text, void *ctx),
                                    void *ctx);

// Fills the record (all but the pid) from a file in the "/proc/<pid>/status"
// form; 0, or -1 with the error record set.
[[nodiscard]] int status_file_parse(const char *path, VLIBC_PROC_INFO *info);

}  // namespace velm::proc
