// Private helpers of the domain code: name and text checks, address lists,
// the tool runs, pid files, and the service control the membership drives.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/owners.h"
#include "common/run.h"
#include "velm/core/strlist.h"

namespace velm::domain {

// A domain name becomes a file name ("domain_user.<NAME>") and a table name:
// not empty, no '/', '\\' or line break, no leading '.', at most 255 bytes.
bool is_domain_name(std::string_view name);
// Text that goes into a line of a configuration file: no CR or LF.
inline bool is_line_text(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }
// A value of a line of smb.conf or smb.ads: one line, and no backslash as
// its last non-blank character (Samba reads that as "continued on the next
// line" and swallows the following key).
bool is_conf_value(std::string_view text);

// UTF-8 upper case (the root locale); empty on failure.
std::string upper(std::string_view text);
// The upper-cased names of a domain list that can serve as file and table
// names, at most `limit` of them; the others are skipped with a log line.
std::vector<std::string> usable_domains(const VLIBCSzList *list, int limit);
// The factory setting trusted domains need; false with VELMERR_NOT_SUPPORTED.
bool trust_supported();

// The items of a comma-separated address list with any ":port" cut, empty
// items and items holding '*' left out.
std::vector<std::string> address_items(std::string_view list);
// The same test a join applies to an address it hands to the tools: letters,
// digits, '-', '.' and ':' only.
bool is_plain_address(std::string_view address);

// The first line of a file without its line end; false when unreadable.
bool first_line(const char *path, std::string &line);
// The whole file; false when unreadable.
bool read_text(const char *path, std::string &text);

// Runs one of the domain tools; the password, when given, goes through the
// tool's environment only.
RunResult run_domain_tool(const std::vector<std::string> &argv, RunOptions options = {}, const char *password = nullptr);

// Puts a tool's output in place as the file (mode 0644), whole or not at
// all: written beside, synced and renamed, so that a full disk never leaves
// a cut file for its readers. False (logged) when it could not be written;
// the old file then stays.
bool write_whole(const char *path, std::string_view text);
// Runs a domain tool with its output kept whole as the file (whatever the
// run's result, as the file always tells what the last run answered); true
// when the run succeeded and its output was written.
bool run_domain_tool_to_file(const std::vector<std::string> &argv, const char *path);

// The pid of a running refresh from its pid file: the pid when the file is
// a root-owned regular file that no one else may write, holding a pid above
// 1 that is not this process's and that is alive; else 0.
pid_t live_pid_file(const char *path);

// Service control as the membership uses it.
int service_pause(const char *service, const char *reason);
int service_resume(const char *service, const char *reason);
int service_start(const char *service);
int service_stop(const char *service);

// Owners of the look-up databases' handles.
struct SqliteClose {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
struct SqliteFree {
    void operator()(char *text) const { sqlite3_free(text); }
};
using SqliteOwner = velm::Owner<sqlite3, SqliteClose>;
using SqliteStmtOwner = velm::Owner<sqlite3_stmt, SqliteFinalize>;
// Text from sqlite3_mprintf.
using SqliteTextOwner = velm::Owner<char, SqliteFree>;

}  // namespace velm::domain
