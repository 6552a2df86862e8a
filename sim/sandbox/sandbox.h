// The appliance sandbox: a private root that looks like the appliance, in
// its own mount, IPC, UTS, network and PID namespaces. The test harness and
// the velm-sim command both enter it through enter().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velm::sim {

// Hidden directory of the sandbox root holding what the harness needs.
inline constexpr char kHiddenDir[] = "/.sandbox";
inline constexpr char kRealProcDir[] = "/.sandbox/proc";         // procfs of the PID namespace
inline constexpr char kFixturesDir[] = "/.sandbox/fixtures";     // tests/fixtures, read-only
inline constexpr char kBuildDir[] = "/.sandbox/build";           // the build tree, read-only
inline constexpr char kSyslogStore[] = "/.sandbox/syslog";       // every /dev/log datagram

// A host directory made visible inside the sandbox.
struct Bind {
    std::string host;
    std::string inside;  // absolute path in the sandbox
    bool read_only = true;
};

struct Options {
    std::vector<Bind> binds;
    // Host directory the new root is mounted on; private mount namespaces
    // make one shared mount point safe for any number of sandboxes.
    std::string mountpoint = "/tmp/.velm-sandbox";
    std::string hostname = "velm";
};

// Enters a fresh sandbox. Must be called before any thread exists. Returns
// only in the worker process, chrooted into the new root; the host-side
// parent and the namespace's init process wait for the worker and leave
// with its status (128 + signal number when it was killed). Any failure
// ends the process with a message on stderr and status 125: nothing may run
// half inside.
void enter(const Options &options);

// True in a process that enter() returned to (and its forked children).
bool entered();

// A syslog record as captured from /dev/log.
struct LogRecord {
    int priority;      // LOG_PRI of the header, facility removed
    std::string text;  // the message after "ident[pid]: ", trailing newlines removed
};

// Parses one datagram of the BSD syslog format "<PRI>Mmm dd hh:mm:ss ident[pid]: msg".
LogRecord parse_syslog(std::string_view datagram);

// Every record sent to /dev/log so far, by any process of the sandbox.
// Waits until the init process has stored everything already sent.
std::vector<LogRecord> syslog_records();

}  // namespace velm::sim

namespace velm::sim {

// A program's result: exit status (128 + signal number when killed) and
// its standard output and error.
struct ProgramResult {
    int status;
    std::string out;
    std::string err;
};

// Runs argv (looked up on PATH unless it holds a '/'; `exec_path`, when
// given, is run instead with argv unchanged) with `input` on its standard
// input, and waits for it. Throws std::runtime_error when no pipe or
// process can be made.
ProgramResult run_program(const std::vector<std::string> &argv, std::string_view input = {},
                          const char *exec_path = nullptr);

// Copies a directory tree (files with their modes, links, directories) into
// `to`, following directories that already exist there, links included.
// Files named ".keep" only mark an empty directory and are not copied. A
// failure ends the process, as in enter().
void copy_tree(const std::string &from, const std::string &to);

}  // namespace velm::sim
