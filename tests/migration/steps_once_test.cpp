// The conversions that may run only once and leave a marker: whatever stands
// at the file's name, a run either converts every value once and leaves
// its marker, or says why in its log and leaves the file and no marker.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "steps_setting_support.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

constexpr char kMarkers[] = "/usr/velm/etc/.migrated";

struct Value {
    const char *section, *key, *expected;  // the expected plain text once decrypted
};

struct OnceStep {
    const char *name;
    int (*step)();
    const char *file;
    // An old file naming one section twice: the readers see the first.
    std::string conf;
    std::vector<Value> values;
};

const OnceStep kSteps[] = {
    {"UpdateDDNSPassword", UpdateDDNSPassword, "/etc/ddns.conf",
     "[a]\n\tprovider=x\n\tpasswd=first\n[b]\n\tpasswd=other\n[a]\n\tpasswd=second\n",
     {{"a", "passwd", "first"}, {"b", "passwd", "other"}}},
    {"UpdateIscsiChapPassword", UpdateIscsiChapPassword, "/usr/velm/etc/iscsi_target.conf",
     "[iqn.t1]\n\tpassword=chap-first1\n\tmutual_password=mutual-first\n[iqn.t2]\n\tpassword=chap-other1\n"
     "[iqn.t1]\n\tpassword=chap-second\n\tmutual_password=mutual-secnd\n",
     {{"iqn.t1", "password", "chap-first1"}, {"iqn.t1", "mutual_password", "mutual-first"},
      {"iqn.t2", "password", "chap-other1"}}},
};

std::string decrypted(const std::string &file, const Value &v) {
    char stored[256] = "", plain[256] = "";
    if (VLIBCFileGetSectionValue(file.c_str(), v.section, v.key, stored, sizeof stored) != 0) return "<unreadable>";
    return VLIBCryptSzDecrypt(stored, plain, sizeof plain) ? plain : "<undecodable>";
}

// Every stored copy of a section's key: a section standing twice holds it
// twice.
std::vector<std::string> lines_of(const std::string &content, const std::string &key) {
    std::vector<std::string> found;
    for (size_t at = 0; (at = content.find("\t" + key + "=", at)) != std::string::npos; ++at)
        found.push_back(content.substr(at + key.size() + 2, content.find('\n', at) - at - key.size() - 2));
    return found;
}

bool marked(const OnceStep &s) { return exists(std::string(kMarkers) + "/" + s.name); }

}  // namespace

TEST(OnceSteps, EachNameConvertedOnceThroughRootsOwnLink) {
    enum class At { File, RootLink };
    for (const OnceStep &s : kSteps) {
        for (At at : {At::File, At::RootLink}) {
            SCOPED_TRACE(std::string(s.name) + (at == At::File ? " file" : " root's link"));
            remove_path(kMarkers);
            remove_path(s.file);
            std::string real = s.file;
            if (at == At::RootLink) {
                real = "/etc/kept/" + std::string(s.name) + ".conf";
                make_dir("/etc/kept");
                ASSERT_EQ(symlink(real.c_str(), s.file), 0);
            }
            write_file(real, s.conf, 0600);
            EXPECT_EQ(run_twice(s.step, {s.file, real}), 0);
            EXPECT_TRUE(marked(s));
            for (const Value &v : s.values) EXPECT_EQ(decrypted(s.file, v), v.expected) << v.section << " " << v.key;
            // Both copies of the doubled section hold the first one's
            // secret, encrypted once.
            const std::string content = read_file(real);
            for (const Value &v : s.values) {
                for (const std::string &stored : lines_of(content, v.key)) {
                    char plain[256] = "";
                    ASSERT_NE(VLIBCryptSzDecrypt(stored.c_str(), plain, sizeof plain), nullptr) << stored;
                    bool stored_once = false;
                    for (const Value &w : s.values) stored_once |= std::string(w.key) == v.key && plain == std::string(w.expected);
                    EXPECT_TRUE(stored_once) << "encrypted twice: " << stored;
                }
            }
            struct stat st {};
            ASSERT_EQ(lstat(s.file, &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), at == At::RootLink) << "the link is kept";
            EXPECT_TRUE(syslog_contains("stands more than once"));
        }
    }
}

TEST(OnceSteps, WhatCannotBeConvertedIsSaidAndLeftWithoutMarker) {
    enum class At { Folder, OthersLink, Nothing };
    std::vector<OnceStep> steps(std::begin(kSteps), std::end(kSteps));
    steps.push_back({"UpdateWarningPercent", UpdateWarningPercent, "/etc/velminfo.conf",
                     "usb_disk_warning_percent=\"5\"\nsdcard_warning_percent=\"6\"\n", {}});
    for (const OnceStep &s : steps) {
        for (At at : {At::Folder, At::OthersLink, At::Nothing}) {
            SCOPED_TRACE(std::string(s.name) + " case " + std::to_string(static_cast<int>(at)));
            remove_path(kMarkers);
            remove_path(s.file);
            const std::string real = "/etc/kept/" + std::string(s.name) + ".conf";
            write_file(real, s.conf, 0600);
            if (at == At::Folder) make_dir(s.file);
            if (at == At::OthersLink) {
                ASSERT_EQ(symlink(real.c_str(), s.file), 0);
                ASSERT_EQ(lchown(s.file, 1000, 1000), 0);
            }
            const int expected = at == At::Nothing ? 0 : -1;
            EXPECT_EQ(run_twice(s.step, {real}), expected);
            EXPECT_EQ(read_file(real), s.conf);
            struct stat st {};
            EXPECT_EQ(lstat(s.file, &st) == 0 ? st.st_mode & S_IFMT : 0,
                      at == At::Folder ? S_IFDIR : at == At::OthersLink ? S_IFLNK : 0u);
            // Nothing to convert is done; a file that could not be is not.
            EXPECT_EQ(marked(s), at == At::Nothing);
        }
    }
    EXPECT_TRUE(syslog_contains("is not a regular file, left as it is"));
    EXPECT_TRUE(syslog_contains("is a link that another user could re-point, left as it is"));
}

// What stands at a marker's own name: anything but a regular file or
// nothing. A step either converts once and leaves a marker a later run
// sees, or says why and leaves the file; never converts on every run.
TEST(OnceSteps, OddMarkerNeverConvertsTwice) {
    enum class Marker { Folder, RootLink, OthersLink, DanglingLink };
    for (const OnceStep &s : kSteps) {
        for (Marker m : {Marker::Folder, Marker::RootLink, Marker::OthersLink, Marker::DanglingLink}) {
            SCOPED_TRACE(std::string(s.name) + " marker case " + std::to_string(static_cast<int>(m)));
            remove_path(kMarkers);
            remove_path(s.file);
            remove_path("/usr/velm/etc/kept");
            make_dir(kMarkers);
            make_dir("/usr/velm/etc/kept");
            const std::string marker = std::string(kMarkers) + "/" + s.name;
            if (m == Marker::Folder) make_dir(marker);
            if (m == Marker::RootLink) {
                ASSERT_EQ(symlink("/usr/velm/etc/kept/marker", marker.c_str()), 0);
            }
            if (m == Marker::OthersLink) {
                ASSERT_EQ(symlink("/usr/velm/etc/kept/marker", marker.c_str()), 0);
                ASSERT_EQ(lchown(marker.c_str(), 1000, 1000), 0);
            }
            if (m == Marker::DanglingLink) {
                ASSERT_EQ(symlink("/nowhere/marker", marker.c_str()), 0);
            }
            write_file(s.file, s.conf, 0600);
            // The marker could never be seen as done: the step says so and
            // leaves its file.
            for (int run = 0; run < 3; ++run) EXPECT_EQ(s.step(), -1) << "run " << run + 1;
            EXPECT_EQ(read_file(s.file), s.conf);
            for (const Value &v : s.values) {
                const std::string got = decrypted(s.file, v);
                // Left plain (refused) or encrypted once; never twice.
                char stored[256] = "";
                ASSERT_EQ(VLIBCFileGetSectionValue(s.file, v.section, v.key, stored, sizeof stored), 0);
                EXPECT_TRUE(got == v.expected || std::string(stored) == v.expected)
                    << v.section << " " << v.key << " holds " << stored << " reading back " << got;
            }
        }
    }
    EXPECT_TRUE(syslog_contains("is no regular file"));
}

// The marker's folder out of room for a new file (a tmpfs of one inode: the
// state a cut between the file's rename and the marker's write leaves too):
// the first run converts and renames, then fails to write its marker; once
// there is room, the next run cannot tell its own result from an old file
// and encrypts every secret a second time. Open: the step needs a record,
// written before the rename, that lets a later run tell whether the rename
// happened (e.g. the converted text kept beside the marker).
TEST(OnceSteps, MarkerWriteFailingAfterTheRenameNeverEncryptsAgain) {
    for (const OnceStep &s : kSteps) {
        SCOPED_TRACE(s.name);
        remove_path(kMarkers);
        remove_path(s.file);
        make_dir(kMarkers);
        write_file(s.file, s.conf, 0600);
        ASSERT_EQ(mount("tmpfs", kMarkers, "tmpfs", 0, "size=65536,nr_inodes=1"), 0);
        EXPECT_EQ(s.step(), -1) << "no marker could be written";
        ASSERT_EQ(umount(kMarkers), 0);
        (void)s.step();
        for (const Value &v : s.values) EXPECT_EQ(decrypted(s.file, v), v.expected) << v.section << " " << v.key;
    }
}

// A run cut after the rename, before its marker: the converted text kept
// beside the marker still equals the file, and the next run marks the step
// done without converting again. Cut before the rename: the kept text
// differs, and the next run converts the old file once.
TEST(OnceSteps, RunCutBetweenRenameAndMarkerConvertsOnce) {
    for (const OnceStep &s : kSteps) {
        for (bool renamed : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (renamed ? " cut after the rename" : " cut before it"));
            remove_path(kMarkers);
            write_file(s.file, s.conf, 0600);
            ASSERT_EQ(s.step(), 0);
            const std::string converted = read_file(s.file);
            remove_path(kMarkers);
            write_file(std::string(kMarkers) + "/" + s.name + ".pending", converted, 0600);
            if (!renamed) write_file(s.file, s.conf, 0600);
            EXPECT_EQ(run_twice(s.step, {s.file}), 0);
            EXPECT_TRUE(marked(s));
            EXPECT_FALSE(exists(std::string(kMarkers) + "/" + s.name + ".pending"));
            for (const Value &v : s.values) EXPECT_EQ(decrypted(s.file, v), v.expected) << v.section << " " << v.key;
        }
    }
}
