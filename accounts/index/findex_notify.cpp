// Telling the file-indexing daemon that a share's index went on or off.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "common/owners.h"
#include "common/root_ipc.h"
#include "velm/accounts/index.h"
#include "velm/accounts/share.h"

VELM_SOURCE_NAME("findex_notify");

namespace {

bool write_all(int fd, const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int VELMIndexFindexNotify(const char *szShare, int op) {
    if (!VELMFileIndexIsSupport()) return VLIBC_FAIL(VELMERR_FINDEX_UNSUPPORTED);
    VLIBC_ARG_NONNULL(szShare, -1);
    // The request: the operation (host byte order, as the daemon on the same
    // machine reads it), the share name, zeros up to 500 bytes.
    unsigned char request[VELM_INDEX_REQUEST_SIZE] = {};
    const int32_t operation = op;
    std::memcpy(request, &operation, sizeof operation);
    std::snprintf(reinterpret_cast<char *>(request) + sizeof operation, VELM_INDEX_NAME_MAX + 1, "%s", szShare);

    // A connect by name follows a link another user may put at the name in
    // "/tmp" (to some other daemon's socket): the name is taken only as
    // root's own socket, and the connect goes through that very entry.
    const velm::UniqueFd entry(open(VELM_INDEX_SOCKET, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!entry || fstat(entry.get(), &st) != 0) return VLIBC_FAIL(VELMERR_OPEN);
    if (!S_ISSOCK(st.st_mode) || st.st_uid != 0) {
        VELM_LOG(LOG_ERR, "%s is not root's socket, refused", VELM_INDEX_SOCKET);
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    velm::UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) return VLIBC_FAIL(VELMERR_OPEN);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const int length = std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d", entry.get());
    if (connect(sock.get(), reinterpret_cast<const sockaddr *>(&addr),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(length))) != 0) {
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    // The name lies in "/tmp": while the daemon is down any user may listen
    // there, fake the answer or never give one. Only root's daemon is asked.
    if (!velm::peer_is_root(sock.get())) {
        VELM_LOG(LOG_ERR, "%s is not root's daemon, refused", VELM_INDEX_SOCKET);
        return VLIBC_FAIL(VELMERR_ACCESS);
    }
    if (!write_all(sock.get(), request, sizeof request)) return VLIBC_FAIL(VELMERR_WRITE);
    unsigned char reply_bytes[4];
    if (!read_all(sock.get(), reply_bytes, sizeof reply_bytes)) return VLIBC_FAIL(VELMERR_READ);
    int32_t reply = 0;
    std::memcpy(&reply, reply_bytes, sizeof reply);
    return reply < 0 ? -1 : 0;
}
