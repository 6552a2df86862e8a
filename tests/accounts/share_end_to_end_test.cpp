// A share read from the file-sharing configuration, stored, then updated
// with its recycle bin and file index switched on, on a real volume, with a
// real index database, socket listener and Samba's own configuration check.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/file.h"

using namespace velm::test::shares;
using velm::test::exists;
using velm::test::FakeProgram;
using velm::test::install_fake;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::write_file;

namespace {

// The file-indexing daemon: takes one request and answers 0.
class IndexDaemon {
public:
    // The socket is bound and listening before the thread starts, so a client can connect as soon
    // as the constructor returns, even if accept has not been reached yet.
    IndexDaemon() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, "/tmp/fileindexd.sck");
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
        thread_ = std::thread([this] {
            const int client = accept(fd_, nullptr, nullptr);
            char buf[500];
            size_t got = 0;
            // A stream socket may deliver the request in pieces, so reading goes on until 500
            // bytes have come or the client stops sending.
            while (got < sizeof buf) {
                const ssize_t n = read(client, buf + got, sizeof buf - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            request_.assign(buf, got);
            const int32_t reply = 0;
            (void)!write(client, &reply, sizeof reply);
            close(client);
        });
    }
    // Joins only if request() has not done so: a second join throws, while destroying a thread
    // that is still joinable ends the program. The socket is closed after the join because the
    // thread uses it.
    ~IndexDaemon() {
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    // Waiting for the thread makes request_ complete before it is read. Call it once per object,
    // since the thread can be joined only once.
    std::string request() {
        thread_.join();
        return request_;
    }

private:
    // Initialised before the constructor body runs, which binds it and hands it to the thread.
    int fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    std::string request_;
    std::thread thread_;
};

// Builds a share from its section of the configuration. The final 1 has the user lists checked
// against the accounts, which drops unknown names and duplicates; with 0 they are kept as written.
velm::ShareOwner from_conf(const char *name) {
    velm::SzHashOwner keys(VLIBCSzHashAlloc(1024));
    EXPECT_GT(VLIBCFileGetSection(VELM_SHARE_SMB_CONF, name, keys.addr()), 0);
    return velm::ShareOwner(VLIBShareAllocFromConf(name, keys.get(), 1));
}

TEST(ShareEndToEnd, RecycleBinAndFileIndexOnThenARefusedRename) {
    appliance();
    // A model without internal disks keeps every share in the rights map.
    write_file("/etc.defaults/velminfo.conf", "maxdisks=\"0\"\nsupportfileindex=\"yes\"\n");
    // This schema is what the new index database is built from; the query on the files table
    // further down depends on it.
    write_file("/usr/velm/etc.defaults/fileindex.sql", "CREATE TABLE files (path TEXT PRIMARY KEY, mtime INTEGER);\n");
    install_fake("/usr/velm/bin/velmacltool");
    make_dir("/volume1/docs");
    make_dir("/volume1/music");
    write_file(VELM_SHARE_SMB_CONF,
               "[global]\n\tworkgroup = WG\n\tsecurity = user\n"
               "[docs]\n\tpath=/volume1/docs\n\tcomment=\"Documents\"\n\tinvalid users=nobody,ghost,nobody\n"
               "\twrite list=nobody,admin,ADMIN,@staff,nobody\n\tread list=nobody,bob,nobody\n"
               "[music]\n\tpath=/volume1/music\n");
    {
        Db db(VELMShareDBOpen());
        for (const char *name : {"docs", "music"}) {
            velm::ShareOwner share = from_conf(name);
            ASSERT_NE(share, nullptr) << name;
            ASSERT_EQ(VELMShareDBSet(db.get(), nullptr, share.get()), 0) << name;
        }
        ASSERT_EQ(VELMShareDBDump(db.get()), 0);
    }
    velm::ShareOwner docs = stored("docs");
    ASSERT_NE(docs, nullptr);
    // Both names go: nobody is a filler around the list and ghost is not an account.
    EXPECT_STREQ(docs->szInvalidUsers, "");
    // admin and ADMIN are one account, so a single entry remains, and both names take the spelling
    // stored with the accounts.
    EXPECT_STREQ(docs->szWriteList, "Admin,@Staff");
    EXPECT_STREQ(docs->szReadList, "Bob");
    // The section of music has no mediaindex key, so 0x20 comes from the share's name; it shows up
    // as mediaindex=yes in the configuration later on.
    EXPECT_EQ(stored("music")->status, 0x20);

    // Has to be in place before the update. The script answers the version query with 2.0 and
    // otherwise does nothing, while its calls are recorded.
    FakeProgram plugin = install_fake("/usr/libexec/share_set/watch", "case \"$1\" in --sdk-mod-ver) echo 2.0;; esac");
    // Must be listening before the update, which sends the re-index request to this socket.
    IndexDaemon daemon;
    // docs starts with status 0, so the stored value becomes 0x100 for the recycle bin plus 0x40
    // for the file index, 0x140.
    docs->status |= VELM_SHARE_STATUS_RECYCLE | VELM_SHARE_STATUS_FILEINDEX;
    ASSERT_EQ(VELMShareUpdate(docs.get()), 0) << std::hex << VLIBCErrGet();

    // The record and the configuration.
    EXPECT_EQ(stored("docs")->status, 0x140);
    const std::string conf = read_file(VELM_SHARE_SMB_CONF);
    const std::string section = section_of(conf, "docs");
    EXPECT_NE(section.find("\tfileindex=yes\n"), std::string::npos) << section;
    EXPECT_NE(section.find("\tenable recycle bin=yes\n"), std::string::npos) << section;
    // Writing puts nobody back at both ends of the list that the record holds as "Admin,@Staff".
    EXPECT_NE(section.find("\twrite list=nobody,Admin,@Staff,nobody\n"), std::string::npos) << section;
    EXPECT_NE(section_of(conf, "music").find("\tmediaindex=yes\n"), std::string::npos);
    const velm::test::RunResult check = testparm(VELM_SHARE_SMB_CONF);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_NE(check.out.find("[docs]"), std::string::npos);
    EXPECT_NE(check.out.find("[music]"), std::string::npos);

    // The rights map.
    char value[64] = "";
    ASSERT_EQ(VLIBCFileGetSectionValue(VELM_SHARE_RIGHT_MAP, "docs", "display name", value, sizeof value), 0);
    EXPECT_STREQ(value, "docs");
    ASSERT_EQ(VLIBCFileGetSectionValue(VELM_SHARE_RIGHT_MAP, "docs", "enable recycle bin", value, sizeof value), 0);
    EXPECT_STREQ(value, "yes");

    // The index database, the re-index request and the daemon's notice.
    const char *db_path = "/volume1/@attrdir/docs/VELM@.fileindexdb";
    struct stat st {};
    ASSERT_EQ(stat(db_path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    sqlite3 *index = nullptr;
    // Opened read-only so that the check itself cannot create a missing database.
    ASSERT_EQ(sqlite3_open_v2(db_path, &index, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The query succeeds only if the schema was run, because a database without it has no files
    // table.
    EXPECT_EQ(sqlite3_exec(index, "SELECT count(*) FROM files", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(index);
    EXPECT_EQ(read_file("/volume1/@attrdir/docs/VELM@file_index_queue"), "R:\n");
    // Waits until the daemon thread has answered, so the request is whole.
    const std::string request = daemon.request();
    ASSERT_EQ(request.size(), 500u);
    // Four zero bytes come first, then the share name with its NUL: 4 + 4 + 1 = 9. The explicit
    // length is needed because a string built from the literal alone would end at the first NUL.
    EXPECT_EQ(request.substr(0, 9), std::string("\0\0\0\0docs\0", 9));

    // Nothing on the way failed.
    for (const auto &line : velm::test::syslog_lines()) EXPECT_GT(line.priority, LOG_ERR) << line.text;

    // The plug-in saw the change before and after.
    std::vector<std::string> args;
    for (const auto &call : plugin.calls()) args.push_back(call.at(1));
    // Counted rather than compared as a list, since the version query is among the recorded calls
    // too.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--pre"), 1);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--post"), 1);

    // Renaming docs onto music is refused and changes nothing.
    {
        Db db(VELMShareDBOpen());
        velm::ShareOwner onto = make_share({.name = "music", .path = "/volume1/docs"});
        // The second argument is the old name, which makes this a rename of docs; music is taken,
        // so nothing may be written.
        EXPECT_EQ(VELMShareDBSet(db.get(), "docs", onto.get()), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_SHARE_EXISTS);
    }
    EXPECT_STREQ(stored("music")->szPath, "/volume1/music");
    EXPECT_EQ(stored("docs")->status, 0x140);
    // conf was read after the update, so the refused rename must have left the configuration the
    // same byte for byte.
    EXPECT_EQ(read_file(VELM_SHARE_SMB_CONF), conf);
}

}  // namespace
