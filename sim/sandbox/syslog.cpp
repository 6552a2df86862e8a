// /dev/log capture. The init process owns the socket and stores every
// datagram as it arrives, so a sender never waits on a test that is not
// reading; a reader asks init to store what is queued before it reads.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sandbox/internal.h"

namespace velm::sim {
namespace {

// Stays -1 until set_control_channel is called, and syslog_records then returns an empty list.
int g_control = -1;

constexpr char kDevLog[] = "/dev/log";
constexpr int kReceiveBuffer = 8 << 20;

// Appends every queued datagram to the store as a 4-byte length and the bytes.
void store_queued(int log_socket, int store) {
    // Holds one datagram of up to 256 KiB; recv cuts off what exceeds that. It is static so that
    // the allocation happens once.
    static std::vector<char> buffer(256 << 10);
    for (;;) {
        ssize_t n = recv(log_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The length is in host byte order, which syslog_records reads back the same way. A 5-byte
        // datagram takes 9 bytes in the store.
        uint32_t length = static_cast<uint32_t>(n);
        std::string record(reinterpret_cast<const char *>(&length), sizeof length);
        record.append(buffer.data(), static_cast<size_t>(n));
        // A short write is fatal, because every later record would be read from the wrong offset.
        if (write(store, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
            detail::die("store syslog record");
    }
}

bool is_timestamp(std::string_view s) {
    // "Mmm dd hh:mm:ss " (the day space-padded)
    if (s.size() < 16) return false;
    // Checks the fixed positions and not the digits. "Jan  2 03:04:05 " is exactly 16 characters,
    // the count parse_syslog removes.
    return std::isalpha(static_cast<unsigned char>(s[0])) && s[3] == ' ' && s[6] == ' ' &&
           s[9] == ':' && s[12] == ':' && s[15] == ' ';
}

}  // namespace

namespace detail {

int bind_log_socket() {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    must(fd, "syslog socket");
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, kDevLog, sizeof addr.sun_path - 1);
    // bind fails on a path that already exists.
    unlink(kDevLog);
    must(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), "bind /dev/log");
    // The umask narrows the mode bind gives the socket, and senders need write permission to reach
    // it.
    chmod(kDevLog, 0666);
    // The forced variant may exceed the system's limit but needs a capability; the plain one is
    // the fallback and is capped.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    return fd;
}

void set_control_channel(int fd) { g_control = fd; }

// Loops over three sources until the worker has been reaped. SIGCHLD must already be blocked on
// entry, since a signalfd only receives signals that stay pending.
void run_init(pid_t worker, int log_socket, int control) {
    int store = open(kSyslogStore, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    must(store, "syslog store");
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    int child_events = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    must(child_events, "signalfd");

    // exit_code gives no negative value, so -1 means that the worker is still running.
    int worker_status = -1;
    while (worker_status < 0) {
        struct pollfd fds[3] = {{log_socket, POLLIN, 0}, {control, POLLIN, 0}, {child_events, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            die("poll");
        }
        store_queued(log_socket, store);
        if (fds[1].revents & POLLIN) {
            char request;
            if (recv(control, &request, 1, MSG_DONTWAIT) == 1) {
                // A second pass picks up datagrams queued between the first pass and the request.
                // The reply follows it, so whatever was sent before the request is in the store.
                store_queued(log_socket, store);
                char done = 1;
                send(control, &done, 1, MSG_NOSIGNAL);
            }
        }
        if (fds[1].revents & (POLLHUP | POLLERR)) {
            close(control);
            // poll skips a negative descriptor; a hung-up one would wake the loop without end.
            control = -1;
        }
        if (fds[2].revents & POLLIN) {
            struct signalfd_siginfo info;
            // Pending SIGCHLDs merge into one, so their number says nothing about how many
            // children ended. The signals are just drained, and waitpid finds the children.
            while (read(child_events, &info, sizeof info) > 0) {
            }
            int status;
            pid_t pid;
            // Orphans of the whole namespace end up here.
            while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
                if (pid == worker) worker_status = exit_code(status);
            }
        }
    }
    // Leaving kills every process left in the namespace.
    _exit(worker_status);
}

}  // namespace detail

// Strips the header parts it recognises and leaves the rest as text. "<13>Jan  2 03:04:05 app[7]:
// hi" gives priority 5 (13 & 7) and "hi". Without a valid header the priority is LOG_INFO.
LogRecord parse_syslog(std::string_view datagram) {
    LogRecord record{LOG_INFO, {}};
    std::string_view rest = datagram;
    if (rest.size() > 2 && rest[0] == '<') {
        size_t close = rest.find('>');
        // Requires at least one character between the brackets, so "<>" stays in the text.
        if (close != std::string_view::npos && close > 1) {
            int pri = 0;
            bool digits = true;
            for (char c : rest.substr(1, close - 1)) {
                if (!std::isdigit(static_cast<unsigned char>(c))) digits = false;
                else pri = pri * 10 + (c - '0');
            }
            if (digits) {
                record.priority = LOG_PRI(pri);
                rest.remove_prefix(close + 1);
            }
        }
    }
    if (is_timestamp(rest)) {
        rest.remove_prefix(16);
        // Cuts at the first ": ", so later ones remain part of the message. Without one,
        // everything after the timestamp is kept.
        size_t tag_end = rest.find(": ");
        if (tag_end != std::string_view::npos) rest.remove_prefix(tag_end + 2);
    }
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\0')) rest.remove_suffix(1);
    record.text = std::string(rest);
    return record;
}

std::vector<LogRecord> syslog_records() {
    std::vector<LogRecord> records;
    if (g_control < 0) return records;
    char request = 1;
    char done = 0;
    if (send(g_control, &request, 1, MSG_NOSIGNAL) != 1) return records;
    // Blocks until init has answered; reading the store earlier could miss queued records.
    while (recv(g_control, &done, 1, 0) < 0 && errno == EINTR) {
    }
    std::ifstream in(kSyslogStore, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::string data = content.str();
    size_t pos = 0;
    while (pos + sizeof(uint32_t) <= data.size()) {
        uint32_t length;
        std::memcpy(&length, data.data() + pos, sizeof length);
        pos += sizeof length;
        // Ends at an incomplete record. Subtracting instead of adding to pos keeps a large length
        // from overflowing.
        if (length > data.size() - pos) break;
        records.push_back(parse_syslog(std::string_view(data).substr(pos, length)));
        pos += length;
    }
    return records;
}

}  // namespace velm::sim
