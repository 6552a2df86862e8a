// Helpers shared by the shared-folder tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "sandbox.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/strhash.h"

namespace velm::test::shares {

struct ShareFreer {
    void operator()(VELM_SHARE *s) const { VELMShareFree(s); }
};
using Share = std::unique_ptr<VELM_SHARE, ShareFreer>;

struct HashFreer {
    void operator()(VLIBCSzHash *h) const { VLIBCSzHashFree(h); }
};
using Hash = std::unique_ptr<VLIBCSzHash, HashFreer>;

struct DbCloser {
    void operator()(VELM_SHARE_DB *db) const { VELMShareDBClose(db); }
};
using Db = std::unique_ptr<VELM_SHARE_DB, DbCloser>;

inline Hash hash_of(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    VLIBCSzHash *h = VLIBCSzHashAlloc(1024);
    for (const auto &[k, v] : pairs) VLIBCSzHashSetValue(&h, k, v);
    return Hash(h);
}

// A record with the given texts; the rest zero, key length 32, browseable.
struct Spec {
    std::string name = {}, path = {}, comment = {}, invalid = {}, write = {}, read = {};
    int status = 0, browseable = 1, ftp = 0, key = 32;
};
inline Share make_share(const Spec &s) {
    VELM_SHARE spec{};
    spec.szName = const_cast<char *>(s.name.c_str());
    spec.szPath = const_cast<char *>(s.path.c_str());
    spec.szComment = const_cast<char *>(s.comment.c_str());
    spec.szInvalidUsers = const_cast<char *>(s.invalid.c_str());
    spec.szWriteList = const_cast<char *>(s.write.c_str());
    spec.szReadList = const_cast<char *>(s.read.c_str());
    spec.status = s.status;
    spec.browseable = s.browseable;
    spec.ftpRestrict = s.ftp;
    spec.keyLength = s.key;
    return Share(VELMShareAlloc(&spec));
}

// Stores the records as new shares.
inline void store(std::initializer_list<Spec> specs) {
    make_dir("/usr/velm/etc");
    Db db(VELMShareDBOpen());
    ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
    for (const Spec &s : specs) {
        Share share = make_share(s);
        if (!share || VELMShareDBSet(db.get(), nullptr, share.get()) != 0) {
            ADD_FAILURE() << "cannot store " << s.name << " " << std::hex << VLIBCErrGet();
        }
    }
}

// The account sources the user and group databases are built from.
inline void write_accounts() {
    write_file("/etc/passwd",
               "root:x:0:0::/root:/bin/sh\nAdmin:x:1024:100::/:/bin/sh\nBob:x:1025:100::/:/bin/sh\n"
               "nobody:x:65534:65534::/:/bin/false\n");
    write_file("/etc/shadow", "root:*:1:0:99999:7:::\n", 0600);
    write_file("/etc/velmuser.conf", "");
    write_file("/etc/velmappprivilege.conf", "");
    write_file("/etc/group", "users:x:100:Admin,Bob\nStaff:x:101:Bob\n");
    write_file("/etc/group_desc", "");
}

}  // namespace velm::test::shares
