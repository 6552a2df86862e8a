// System V semaphores root shares with the appliance's other programs under
// a well-known key. Anyone may create a set under that key first; root
// adopts one only when root made and owns it, and then closes it to others.
// The same holds for a daemon's socket under a name in a shared folder.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/socket.h>

#include <cerrno>

namespace velm {

// semctl's fourth argument is this union, never one of its members: the
// appliance's ABI (32-bit PowerPC) passes a union by reference, so a plain
// int or pointer there is taken for the address of one.
union SemArg {
    int val;
    semid_ds *buf;
    unsigned short *array;
};

[[nodiscard]] inline int sem_set_value(int id, int value) {
    SemArg arg{};
    arg.val = value;
    return semctl(id, 0, SETVAL, arg);
}

[[nodiscard]] inline int sem_stat(int id, semid_ds &ds) {
    SemArg arg{};
    arg.buf = &ds;
    return semctl(id, 0, IPC_STAT, arg);
}

// Sets owner, group and mode from `ds`.
[[nodiscard]] inline int sem_set_perm(int id, semid_ds &ds) {
    SemArg arg{};
    arg.buf = &ds;
    return semctl(id, 0, IPC_SET, arg);
}

// The set of one semaphore under `key`: created 0600 with value `initial`,
// or adopted when its owner and creator are root (a mode open to others,
// as a peer program may create it, is tightened to 0600). The id, or -1
// with errno (EACCES: the set belongs to someone else; it is left as it is).
[[nodiscard]] inline int root_semaphore(key_t key, int initial) {
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (id >= 0) return sem_set_value(id, initial) == 0 ? id : -1;
    if (errno != EEXIST) return -1;
    id = semget(key, 1, 0);
    if (id < 0) return -1;
    semid_ds ds{};
    if (sem_stat(id, ds) != 0) return -1;
    if (ds.sem_perm.uid != 0 || ds.sem_perm.cuid != 0) {
        errno = EACCES;
        return -1;
    }
    if ((ds.sem_perm.mode & 0777) != 0600) {
        ds.sem_perm.mode = (ds.sem_perm.mode & ~0777) | 0600;
        if (sem_set_perm(id, ds) != 0) return -1;
    }
    return id;
}

// A connected local socket whose other end root's own process listens on
// (anyone may bind a free name in "/tmp" and answer, or never answer).
[[nodiscard]] inline bool peer_is_root(int sock) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer && peer.uid == 0;
}

}  // namespace velm
