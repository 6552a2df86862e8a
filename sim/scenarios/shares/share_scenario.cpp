// The shared-folder scenario run by `velm-sim run sim/scenarios/shares/root --
// /.sandbox/build/sim/share-scenario`: the shares of the file-sharing
// configuration are stored, one is updated with its recycle bin and file
// index switched on, and a rename onto another share is refused. Prints what
// each step left behind.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/file.h"

namespace {

// Takes two shares through store, update and refused rename, printing the stored state after each
// stage. main mounts a tmpfs and makes the folders, copies the shares from the configuration into
// the database, updates docs while a thread answers as the index daemon, and then tries to store
// docs under the name music. The socket has to be listening before the update starts, and the
// thread is joined before the results are printed. Only the return values of the update and the
// rename decide the exit status; the rest is output to read.
std::string read_text(const char *path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file that cannot be opened reads as empty text, so it shows as a title with nothing under it.
void show(const char *title, const char *path) {
    std::cout << "\n== " << title << " (" << path << ")\n" << read_text(path);
}

// Fetches the share anew by name, so it prints what is stored and not what a caller holds in
// memory. The fetched record is freed here.
void show_share(const char *name) {
    VELM_SHARE *share = nullptr;
    if (VELMShareGet(name, &share) != 0) {
        std::printf("  %s: not stored (0x%04X)\n", name, VLIBCErrGet());
        return;
    }
    std::printf("  %s: path=%s write=[%s] read=[%s] status=0x%X browseable=%d\n", share->szName, share->szPath,
                share->szWriteList, share->szReadList, share->status, share->browseable);
    VELMShareFree(share);
}

// The file-indexing daemon for one request.
std::thread index_daemon(int fd) {
    // The descriptor is captured by value because index_daemon returns while the thread is still
    // running.
    return std::thread([fd] {
        // Blocks until a client connects, so the join in main relies on the update reaching its
        // indexing request.
        const int client = accept(fd, nullptr, nullptr);
        unsigned char request[500];
        size_t got = 0;
        while (got < sizeof request) {
            // A stream socket may deliver the request in pieces, for example 4 bytes and then 496,
            // so reading goes on until all 500 are there or the peer stops.
            const ssize_t n = read(client, request + got, sizeof request - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        int32_t op = -1;
        // The operation is in the first four bytes in host byte order, and the share name follows
        // at offset 4. Copying avoids an unaligned read from the byte buffer.
        std::memcpy(&op, request, sizeof op);
        std::printf("  index daemon: operation %d for share \"%s\"\n", op, reinterpret_cast<char *>(request) + 4);
        const int32_t reply = 0;
        (void)!write(client, &reply, sizeof reply);
        close(client);
    });
}

}  // namespace

int main() {
    // The data volume is a file system of its own, as on the appliance.
    if (mount("tmpfs", "/volume1", "tmpfs", 0, "size=64m") != 0) {
        std::perror("mount /volume1");
        return 1;
    }
    // Made after the mount; folders created earlier would be hidden beneath the new file system.
    mkdir("/volume1/docs", 0777);
    mkdir("/volume1/music", 0777);

    std::cout << "== shares read from the configuration\n";
    VELM_SHARE_DB *db = VELMShareDBOpen();
    for (const char *name : {"docs", "music"}) {
        VLIBCSzHash *keys = VLIBCSzHashAlloc(1024);
        VLIBCFileGetSection(VELM_SHARE_SMB_CONF, name, &keys);
        VELM_SHARE *share = VLIBShareAllocFromConf(name, keys, 1);
        VLIBCSzHashFree(keys);
        // The null second argument means there is no former name; the rename below passes "docs"
        // there. A share that could not be built is reported without being stored.
        if (!share || VELMShareDBSet(db, nullptr, share) != 0) std::printf("  %s: cannot store (0x%04X)\n", name, VLIBCErrGet());
        VELMShareFree(share);
    }
    // Both shares are set on one handle and dumped once, before show_share looks them up without
    // that handle.
    VELMShareDBDump(db);
    VELMShareDBClose(db);
    for (const char *name : {"docs", "music"}) show_share(name);

    std::cout << "\n== recycle bin and file index on for docs\n";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/tmp/fileindexd.sck");
    bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // Once the socket listens, a connection is queued even if the thread has not reached accept
    // yet, so the update cannot come too early.
    listen(sock, 1);
    std::thread daemon = index_daemon(sock);
    VELM_SHARE *docs = nullptr;
    VELMShareGet("docs", &docs);
    // Only adds bits, so the other status flags of the share stay as they were.
    docs->status |= VELM_SHARE_STATUS_RECYCLE | VELM_SHARE_STATUS_FILEINDEX;
    const int updated = VELMShareUpdate(docs);
    // Waiting here puts the daemon's line before the result and ensures that the thread is done
    // with the socket before it is closed.
    daemon.join();
    std::printf("  VELMShareUpdate: %d\n", updated);
    show_share("docs");
    show("file-sharing configuration", VELM_SHARE_SMB_CONF);
    show("rights map", VELM_SHARE_RIGHT_MAP);
    show("index queue", "/volume1/@attrdir/docs/VELM@file_index_queue");
    struct stat st {};
    std::printf("  index database: %s\n",
                stat("/volume1/@attrdir/docs/VELM@.fileindexdb", &st) == 0 ? "created" : "missing");

    std::cout << "\n== rename docs onto music\n";
    db = VELMShareDBOpen();
    // A shallow copy: apart from the name, its pointers still belong to docs. It serves only as
    // the model for VELMShareAlloc and must not be freed as a share, and docs has to outlive it.
    VELM_SHARE music = *docs;
    music.szName = const_cast<char *>("music");
    VELM_SHARE *onto = VELMShareAlloc(&music);
    const int renamed = VELMShareDBSet(db, "docs", onto);
    std::printf("  VELMShareDBSet: %d (0x%04X)\n", renamed, VLIBCErrGet());
    VELMShareFree(onto);
    VELMShareDBClose(db);
    show_share("docs");
    show_share("music");
    VELMShareFree(docs);
    close(sock);
    // The update succeeds; the rename is refused, since music exists.
    const bool holds = updated == 0 && renamed == -1;
    std::printf("\n== scenario %s\n", holds ? "passed" : "FAILED (the update failed, or the rename was not refused)");
    return holds ? 0 : 1;
}
