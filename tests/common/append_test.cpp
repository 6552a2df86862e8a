// A failed append takes back its own text and nothing else, whatever other
// writers did to the file meanwhile: a line another writer committed stays,
// and a file cleared or cut is never grown back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "common/append.h"
#include "common/rewrite.h"
#include "platform/platform.h"
#include "sandbox.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/file.h"

using velm::test::dir_entries;
using velm::test::read_file;
using velm::test::write_file;

namespace {

// The sync of the appender's text fails, with `g_meanwhile` (another
// writer's work) done just before it: between the append's write and its
// sync. Every other sync is the simulated appliance's own.
const velm::platform::StandIns *g_sim = nullptr;
std::function<void()> g_meanwhile;
bool g_fail_sync = false;
bool g_sync_ok = false;  // the sync after `g_meanwhile` succeeds after all

int failing_sync(int fd, std::string_view path) {
    if (!g_fail_sync) return g_sim->sync_file(fd, path);
    g_fail_sync = false;
    if (auto other = std::exchange(g_meanwhile, nullptr)) other();
    if (g_sync_ok) return g_sim->sync_file(fd, path);
    errno = EIO;
    return -1;
}

class SyncFails {
public:
    explicit SyncFails(std::function<void()> meanwhile) : stand_ins_(*velm::platform::stand_ins()) {
        g_sim = velm::platform::stand_ins();
        g_meanwhile = std::move(meanwhile);
        g_fail_sync = true;
        stand_ins_.sync_file = failing_sync;
        velm::platform::use_stand_ins(&stand_ins_);
    }
    ~SyncFails() {
        velm::platform::use_stand_ins(g_sim);
        g_fail_sync = false;
        g_sync_ok = false;
        g_meanwhile = nullptr;
    }
    SyncFails(const SyncFails &) = delete;
    SyncFails &operator=(const SyncFails &) = delete;

private:
    velm::platform::StandIns stand_ins_;
};

const std::string kOld = std::string(3990, '#') + "\n0 3 * * * root /usr/bin/other\n";
const std::string kText(300, 'v');  // more than the last page has room for

// What other writers do meanwhile, and what the file holds after it.
struct Meanwhile {
    const char *name;
    std::function<void(const char *file)> act;
    std::string after;  // the old file after it
};

const Meanwhile kMeanwhile[] = {
    {"nothing", [](const char *) {}, kOld},
    {"another writer's line", [](const char *file) { ASSERT_EQ(VLIBCErrorLogSet(file, "other"), 0); },
     kOld + "other\n"},
    {"the file cleared", [](const char *file) { VLIBCErrorLogClear(file); }, ""},
    {"the file cut by another",
     [](const char *file) { ASSERT_EQ(truncate(file, static_cast<off_t>(kOld.size() - 31)), 0); },
     kOld.substr(0, kOld.size() - 31)},
};

// The C appenders, their sync failing after their whole text was written and
// another writer's work done in between: only their own text goes, and only
// while it still ends the file.
TEST(AppendTakeBack, ASyncFailureTakesBackOnlyTheAppendersOwnText) {
    const struct {
        const char *name;
        std::function<int(const char *file)> append;
        std::string added;  // the appender's text
    } appenders[] = {
        {"line", [](const char *file) { return VLIBCFileAddLine(file, nullptr, kText.c_str(), VLIBC_LINE_AFTER); },
         kText + "\n"},
        {"section", [](const char *file) {
             velm::test::StringHash h;
             h.set("invalid users", kText.c_str());
             return VLIBCFileAddSection(file, "share", h.get(), nullptr);
         },
         "[share]\ninvalid users=" + kText + "\n"},
        {"error log", [](const char *file) { return VLIBCErrorLogSet(file, kText.c_str()); }, kText + "\n"},
    };
    for (const auto &a : appenders) {
        for (const Meanwhile &m : kMeanwhile) {
            SCOPED_TRACE(std::string(a.name) + ", meanwhile " + m.name);
            const char *file = "/etc/appended";
            write_file(file, kOld);
            {
                SyncFails fails([&] { m.act(file); });
                EXPECT_EQ(a.append(file), -1);
                EXPECT_EQ(VLIBCErrGet(), VELMERR_WRITE);
            }
            // A line added after the appender's own text keeps it: the text
            // is whole, and cutting it out would take the other line too.
            const bool other_after = m.after.size() > kOld.size();
            EXPECT_EQ(read_file(file), other_after ? kOld + a.added + "other\n" : m.after);
        }
    }
}

// An append opened before other writers changed the file, then failing on
// a full disk (the write falls short) or at its sync: what it had written
// goes, and the file keeps every change made since its open.
TEST(AppendTakeBack, ChangesSinceTheOpenStayWhenTheAppendFails) {
    velm::test::mount_small_fs("/mnt/small", 64 * 1024);
    for (const bool full_disk : {true, false}) {
        for (const Meanwhile &m : kMeanwhile) {
            for (const bool whole : {false, true}) {
                SCOPED_TRACE(std::string(full_disk ? "full disk" : "sync fails") + ", meanwhile " + m.name +
                             (whole ? ", append_whole" : ", Append"));
                const std::string file = "/mnt/small/appended";
                write_file(file, kOld);
                velm::Append append(file);
                const velm::UniqueFd fd(open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
                ASSERT_TRUE(append.open(false));
                ASSERT_TRUE(fd);
                ASSERT_GE(std::fputs(kText.c_str(), append.out()), 0);
                m.act(file.c_str());
                const std::string filler = full_disk ? velm::test::fill_leaving("/mnt/small", 0) : "";
                {
                    SyncFails fails(nullptr);
                    if (!full_disk) g_fail_sync = !whole;  // append_whole does not sync
                    const bool ok = whole ? velm::append_whole(fd.get(), kText) : append.commit();
                    if (full_disk || !whole) {
                        EXPECT_FALSE(ok);
                        EXPECT_EQ(read_file(file), m.after);
                    } else {
                        EXPECT_TRUE(ok);
                        EXPECT_EQ(read_file(file), m.after + kText);
                    }
                }
                if (full_disk) velm::test::remove_path(filler);
            }
        }
    }
}

}  // namespace

// Another writer replaces the file whole (a rewrite renames a new copy over
// it) while an append is under way: before its write, or between its write
// and its sync. The append's text would land in a file no one reads any
// more; it reports the failure (the caller may add the line again) and the
// new file at the name is left as its writer made it.
TEST(AppendTakeBack, AFileReplacedMeanwhileIsReportedNotAppendedToInVain) {
    const std::string replaced = "a=replaced\n";
    const auto replace = [&](const char *file) {
        ASSERT_EQ(velm::Rewrite::replace(file, replaced, velm::Rewrite::Missing::Fail, velm::Rewrite::Options()), 0);
    };
    for (const bool after_write : {false, true}) {
        SCOPED_TRACE(after_write ? "replaced between the write and the sync" : "replaced before the write");
        const char *file = "/etc/appended";
        write_file(file, kOld);
        velm::Append append(file);
        ASSERT_TRUE(append.open(false));
        ASSERT_GE(std::fputs(kText.c_str(), append.out()), 0);
        if (!after_write) replace(file);
        {
            SyncFails sync(after_write ? std::function<void()>([&] { replace(file); }) : nullptr);
            g_sync_ok = true;
            g_fail_sync = after_write;
            EXPECT_FALSE(append.commit());
        }
        EXPECT_EQ(read_file(file), replaced);
        EXPECT_EQ(dir_entries("/etc").count("appended"), 1u);
    }
}
