// Entering the sandbox: namespaces, the init process, the worker.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/internal.h"

namespace velm::sim {
namespace {

bool g_entered = false;

// The sandbox mounts a private root with an overlay on /usr, which needs
// root on the host (a user namespace may not write into host-owned
// directories): stop before anything runs, in one line.
[[noreturn]] void need_root() {
    std::fprintf(stderr, "velm sandbox: must run as root (it mounts a private appliance root); run it with sudo\n");
    _exit(125);
}

void bring_up_loopback() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    detail::must(fd, "socket");
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    detail::must(ioctl(fd, SIOCGIFFLAGS, &ifr), "loopback flags");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    detail::must(ioctl(fd, SIOCSIFFLAGS, &ifr), "loopback up");
    close(fd);
}

// The kernel's default of 10 queued datagrams per socket would make every
// sender to /dev/log wait for the init process to catch up.
void raise_datagram_queue() {
    std::string path = std::string(kRealProcDir) + "/sys/net/unix/max_dgram_qlen";
    detail::write_text(path, "4096\n");
}

// Host side: wait for the namespace's init and leave with its status.
[[noreturn]] void wait_and_leave(pid_t init) {
    int status = 0;
    while (waitpid(init, &status, 0) < 0) {
        if (errno != EINTR) detail::die("wait for the sandbox");
    }
    _exit(detail::exit_code(status));
}

}  // namespace

bool entered() { return g_entered; }

void enter(const Options &options) {
    if (g_entered) return;
    if (geteuid() != 0) need_root();
    detail::must(unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWNET | CLONE_NEWPID),
                 "unshare");
    pid_t init = fork();
    detail::must(init, "fork");
    if (init > 0) wait_and_leave(init);

    // PID 1 of the new namespace; it dies with the host-side parent.
    detail::must(prctl(PR_SET_PDEATHSIG, SIGKILL), "parent death signal");
    detail::build_root(options);
    bring_up_loopback();
    detail::must(sethostname(options.hostname.data(), options.hostname.size()), "host name");
    raise_datagram_queue();
    int log_socket = detail::bind_log_socket();
    int control[2];
    detail::must(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), "control channel");

    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigset_t previous;
    detail::must(sigprocmask(SIG_BLOCK, &chld, &previous), "block SIGCHLD");
    pid_t worker = fork();
    detail::must(worker, "fork worker");
    if (worker > 0) {
        close(control[1]);
        detail::run_init(worker, log_socket, control[0]);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(log_socket);
    close(control[0]);
    detail::set_control_channel(control[1]);
    unsetenv("TMPDIR");
    setenv("HOME", "/root", 1);
    g_entered = true;
}

}  // namespace velm::sim
