// Private helpers of the sandbox library.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "sandbox/sandbox.h"

namespace velm::sim::detail {

// Ends the process: a sandbox that is not whole must not run anything.
[[noreturn]] void die(std::string_view what);
// Dies with the failed step's name unless rc is 0 or more.
void must(long rc, std::string_view what);

// mkdir -p; existing directories (or links to them) are kept.
void make_dirs(const std::string &path, mode_t mode = 0755);
void write_text(const std::string &path, std::string_view content, mode_t mode = 0644);

// Builds the root under options.mountpoint and chroots into it. Runs in the
// init process of the new PID namespace.
void build_root(const Options &options);

// The init process: stores /dev/log datagrams, answers flush requests on
// `control`, reaps every orphan and leaves with the worker's status.
[[noreturn]] void run_init(pid_t worker, int log_socket, int control);
// Binds the datagram socket at /dev/log (inside the new root).
int bind_log_socket();
// The worker's end of the flush channel to init.
void set_control_channel(int fd);

// 128 + signal for a killed process, else its exit status.
int exit_code(int wait_status);

}  // namespace velm::sim::detail
