// Test API of the appliance sandbox. Every test case runs as its own process,
// inside a fresh private root that looks like the appliance (see
// sim/README.md): absolute paths such as "/etc/velminfo.conf" or
// "/sbin/mdadm" used by a test and by the product are the sandbox's own and
// never reach the host.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devices/devices.h"

namespace velm::test {

// Writes a file (parent directories are made; a symbolic link or file at the
// path is replaced) with the given mode and owner.
void write_file(const std::string &path, std::string_view content, mode_t mode = 0644,
                uid_t uid = 0, gid_t gid = 0);
// Makes a directory and its parents.
void make_dir(const std::string &path, mode_t mode = 0755);
// Reads a whole file; fails the current test when it cannot be read.
std::string read_file(const std::string &path);
bool exists(const std::string &path);
// Removes a file, link or whole directory tree; no error when absent.
void remove_path(const std::string &path);
// The names in a directory, those beginning with '.' left out; empty when
// it cannot be read.
std::set<std::string> dir_entries(const std::string &dir);

// A small file system for full-disk cases: a tmpfs of `bytes` mounted over
// the folder (made when missing; what was in it is hidden).
void mount_small_fs(const std::string &dir, size_t bytes);
// Fills the file system that holds `dir` with the file "<dir>/.filler" until
// only `bytes` are left free (rounded down to its blocks); returns the
// filler's path (remove it to free the space again).
std::string fill_leaving(const std::string &dir, size_t bytes);

// A fake program installed at an absolute path. Every run appends its argv
// (one record per run) to a log that calls() reads back, then runs the
// scenario: shell text executed by /bin/sh with the program's arguments as
// "$@" (e.g. "echo 'md2 : active'; exit 0").
struct FakeProgram {
    std::string path;
    std::string log;  // where the runs are recorded
    // Each run's arguments, argv[0] first.
    std::vector<std::vector<std::string>> calls() const;
    // Each run's environment as the program received it.
    std::vector<std::map<std::string, std::string>> environments() const;
};
FakeProgram install_fake(const std::string &path, std::string_view scenario = "exit 0");

// Everything sent to /dev/log so far, by this process and its children.
struct SyslogLine {
    int priority;      // LOG_ERR, LOG_DEBUG, ... (facility removed)
    std::string text;  // the message after the "ident[pid]: " header
};
std::vector<SyslogLine> syslog_lines();
// True when some captured message contains the text.
bool syslog_contains(std::string_view text);

// Runs a program inside the sandbox and waits for it.
struct RunResult {
    int status;        // exit status, or 128 + signal number
    std::string out;   // standard output
    std::string err;   // standard error
};
RunResult run(const std::vector<std::string> &argv, std::string_view input = {});

// Path, inside the sandbox, of a read-only file of the source tree's
// tests/fixtures/ directory.
std::string fixture(std::string_view name);
// Path, inside the sandbox, of a build artefact (e.g. "updater").
std::string build_artifact(std::string_view name);

// Platform layer control (see platform/platform.h), shared by every process
// of the sandbox, so that it reaches the product run as a child too.
// Makes the nth try (counted from 1; 0 = every try) of `request` on
// `device` fail with `error` (velm::platform::kFaultSucceed: succeed).
void inject_fault(std::string_view request, std::string_view device, int nth_try, int error);
// Drops every injected fault and the counts of tries made so far.
void clear_faults();
// Waits last 1/factor of their time from now on; 0 (the default) skips
// them. The clock of velm::platform::now() advances by the time skipped.
void speed_up_sleeps(unsigned factor = 0);

}  // namespace velm::test
