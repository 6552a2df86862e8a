// Helpers shared by the shared-folder tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "common/owners.h"
#include "sandbox.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/strhash.h"

namespace velm::test::shares {

using Db = velm::ShareDbOwner;

inline velm::SzHashOwner hash_of(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    VLIBCSzHash *h = VLIBCSzHashAlloc(1024);
    for (const auto &[k, v] : pairs) VLIBCSzHashSetValue(&h, k, v);
    return velm::SzHashOwner(h);
}

// A record with the given texts; the rest zero, key length 32, browseable.
struct ShareDef {
    std::string name = {}, path = {}, comment = {}, invalid = {}, write = {}, read = {};
    int status = 0, browseable = 1, ftp = 0, key = 32;
};
inline velm::ShareOwner make_share(const ShareDef &s) {
    VELM_SHARE fields{};
    fields.szName = const_cast<char *>(s.name.c_str());
    fields.szPath = const_cast<char *>(s.path.c_str());
    fields.szComment = const_cast<char *>(s.comment.c_str());
    fields.szInvalidUsers = const_cast<char *>(s.invalid.c_str());
    fields.szWriteList = const_cast<char *>(s.write.c_str());
    fields.szReadList = const_cast<char *>(s.read.c_str());
    fields.status = s.status;
    fields.browseable = s.browseable;
    fields.ftpRestrict = s.ftp;
    fields.keyLength = s.key;
    return velm::ShareOwner(VELMShareAlloc(&fields));
}

// Stores the records as new shares.
inline void store(std::initializer_list<ShareDef> defs) {
    make_dir("/usr/velm/etc");
    Db db(VELMShareDBOpen());
    ASSERT_NE(db, nullptr) << std::hex << VLIBCErrGet();
    for (const ShareDef &s : defs) {
        velm::ShareOwner share = make_share(s);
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

#include <sys/mount.h>

namespace velm::test::shares {

// A small appliance with file indexing: a tmpfs volume, the share
// configuration with its reserved sections, the accounts.
inline void appliance(const char *size = "size=16m") {
    make_dir("/volume1");
    ASSERT_EQ(mount("tmpfs", "/volume1", "tmpfs", 0, size), 0);
    write_file("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\nsupportfileindex=\"yes\"\n");
    make_dir("/usr/velm/etc");
    write_file(VELM_SHARE_SMB_CONF,
               "[global]\n\tworkgroup = WG\n\tsecurity = user\n[printers]\n\tpath = /var/spool\n\tprintable = yes\n");
    write_accounts();
}

// The section of one share in the regenerated configuration.
inline std::string section_of(const std::string &conf, const std::string &name) {
    const size_t start = conf.find("[" + name + "]\n");
    if (start == std::string::npos) return {};
    const size_t end = conf.find("\n[", start);
    return conf.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// `testparm -s` on the file: its exit status and what it said.
// Samba's own folders, which it checks for, are made first.
inline RunResult testparm(const std::string &file) {
    for (const char *dir : {"/run/samba", "/var/lib/samba/private", "/var/cache/samba"}) make_dir(dir);
    return run({"/usr/bin/testparm", "-s", file});
}

// The share as stored.
inline velm::ShareOwner stored(const char *name) {
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(name, &raw) != 0) return nullptr;
    return velm::ShareOwner(raw);
}

}  // namespace velm::test::shares
