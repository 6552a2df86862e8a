#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "raid_support.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/storage/ha.h"

using namespace velm::test;

namespace {

void install_library(const char *build_path = VELMHA_STANDIN_FULL) {
    write_file(VELM_HA_LIBRARY, read_file(build_artifact(build_path)), 0755);
}

void ha_runs() { write_file(VELM_HA_RUNNING_FILE, ""); }

// The stand-in's record of what happened, one event a line.
std::vector<std::string> events() {
    // No log file gives an empty list, which means the library was never loaded, because its
    // constructor already writes an event.
    std::vector<std::string> lines;
    if (!exists("/tmp/velmha.log")) return lines;
    std::istringstream in(read_file("/tmp/velmha.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int current_nice() { return getpriority(PRIO_PROCESS, 0); }
long current_ioprio() { return syscall(SYS_ioprio_get, 1, getpid()); }

}  // namespace

// The running marker comes first, then the negative one, then the settings. Those need both
// support_ha and runha to be yes, and a no from either is remembered by creating the negative
// marker.
TEST(HaRunState, MarkersThenSettings) {
    struct Case {
        const char *name;
        bool running_marker, not_running_marker;
        const char *support, *run;
        int wanted;
        bool marker_made;
    } cases[] = {
        {"running marker wins", true, true, "no", "no", 1, false},
        {"negative marker", false, true, "yes", "yes", 0, false},
        {"settings say yes", false, false, "yes", "yes", 1, false},
        {"runha off is remembered", false, false, "yes", "no", 0, true},
        {"no support is remembered", false, false, "no", "yes", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sandbox, and a case that ends in no leaves a negative marker behind,
        // which would decide the next case.
        remove_path(VELM_HA_RUNNING_FILE);
        remove_path(VELM_HA_NOT_RUNNING_FILE);
        if (c.running_marker) write_file(VELM_HA_RUNNING_FILE, "");
        if (c.not_running_marker) write_file(VELM_HA_NOT_RUNNING_FILE, "");
        write_file("/etc.defaults/velminfo.conf", std::string("support_ha=\"") + c.support + "\"\n");
        write_file("/etc/velminfo.conf", std::string("runha=\"") + c.run + "\"\n");
        EXPECT_EQ(VELMHAIsRunning(), c.wanted);
        // Where the case planted the negative marker itself, its presence says nothing about the
        // call.
        if (!c.not_running_marker) {
            EXPECT_EQ(exists(VELM_HA_NOT_RUNNING_FILE), c.marker_made);
        }
    }
}

TEST(HaRunState, NegativeMarkerIsNotWrittenThroughALink) {
    write_file("/etc/keep", "keep\n");
    symlink("/etc/keep", VELM_HA_NOT_RUNNING_FILE);
    // With its target gone the link dangles, so creating the marker through it would bring
    // /etc/keep back.
    remove_path("/etc/keep");
    EXPECT_EQ(VELMHAIsRunning(), 0);
    EXPECT_FALSE(exists("/etc/keep"));
}

// Any user may name files in /tmp: a marker that root did not make (a link
// to root's file, another user's file, a hard link, one others may write)
// switches nothing; the settings decide.
TEST(HaRunState, OnlyRootsOwnMarkersCount) {
    enum Plant { Link, Foreign, HardLink, OpenToAll };
    const struct {
        const char *name;
        Plant plant;
    } plants[] = {{"link", Link}, {"another user's file", Foreign}, {"hard link", HardLink}, {"open to all", OpenToAll}};
    write_file("/etc/ha_target", "");
    for (const auto &p : plants) {
        // Four kinds of marker times two settings give eight runs. An honoured marker would flip
        // the answer in each of them.
        for (const bool settingsSayRunning : {true, false}) {
            SCOPED_TRACE(testing::Message() << p.name << (settingsSayRunning ? ", settings yes" : ", settings no"));
            remove_path(VELM_HA_RUNNING_FILE);
            remove_path(VELM_HA_NOT_RUNNING_FILE);
            write_file("/etc.defaults/velminfo.conf", "support_ha=\"yes\"\n");
            write_file("/etc/velminfo.conf", settingsSayRunning ? "runha=\"yes\"\n" : "runha=\"no\"\n");
            // The marker that would contradict the settings is planted.
            const char *marker = settingsSayRunning ? VELM_HA_NOT_RUNNING_FILE : VELM_HA_RUNNING_FILE;
            switch (p.plant) {
            case Link: ASSERT_EQ(symlink("/etc/ha_target", marker), 0); break;
            // Owner 65534 with the ordinary mode 0644: ownership alone is what differs from a
            // marker made by root.
            case Foreign: write_file(marker, "", 0644, 65534, 65534); break;
            case HardLink: ASSERT_EQ(link("/etc/ha_target", marker), 0); break;
            case OpenToAll: write_file(marker, "", 0666); break;
            }
            EXPECT_EQ(VELMHAIsRunning(), settingsSayRunning ? 1 : 0);
        }
    }
}

// The kernel keeps 15 characters of a process name, so storagehandler.cgi (18) becomes
// "storagehandler." and volumehandler.cgi (17) becomes "volumehandler.c". Names that fit, such as
// iscsi.cgi, must match whole, so "iscsi.cgiX" fails.
TEST(HaCaller, StorageHandlersByProcessName) {
    ha_runs();
    struct Case {
        const char *name;
        int wanted;
    } cases[] = {
        {"storagehandler.", 1},  // the kernel's cut of storagehandler.cgi
        {"iscsi.cgi", 1},
        {"volumehandler.c", 1},
        {"poolhandler.cgi", 1},
        {"storagehandler", 0},   // shorter than a cut: not a handler
        {"s", 0},
        {"bash", 0},
        {"iscsi.cgiX", 0},
    };
    for (const auto &c : cases) {
        prctl(PR_SET_NAME, c.name);
        EXPECT_EQ(VELMHAIsStorageCgiCaller(), c.wanted) << c.name;
    }
    // A handler's name alone is not enough; the answer is also 0 when high availability is not
    // running.
    remove_path(VELM_HA_RUNNING_FILE);
    write_file(VELM_HA_NOT_RUNNING_FILE, "");
    prctl(PR_SET_NAME, "iscsi.cgi");
    EXPECT_EQ(VELMHAIsStorageCgiCaller(), 0);
}

TEST(HaHooks, EachCallLoadsAndUnloadsTheLibrary) {
    ha_runs();
    install_library();
    write_file("/tmp/velmha.conf", "heartbeat=bond1\nresult=3\n");
    char name[16] = "";
    EXPECT_EQ(VELMHADlGetHeartbeatIF(name, sizeof name), 3);
    EXPECT_STREQ(name, "bond1");
    // A hook called without an outer reference takes one and gives it back, so the count is 0
    // again and the library is unloaded between the two calls.
    EXPECT_EQ(gHADLHandleRef, 0);
    EXPECT_EQ(VELMHADlSpaceCreate(nullptr, "/dev/vg1/volume_1"), 3);
    EXPECT_EQ(gHADLHandleRef, 0);
    std::vector<std::string> seen;
    // Cuts each event at its first blank to drop the arguments and priorities. An event without a
    // blank, such as "load", stays whole.
    for (const auto &e : events()) seen.push_back(e.substr(0, e.find(' ')));
    EXPECT_EQ(seen, (std::vector<std::string>{"load", "HAEnvPathInit", "HAGetHeartbeatIF", "unload", "load",
                                              "HAEnvPathInit", "VELMHASpaceCreate", "unload"}));
    EXPECT_TRUE(events()[6].starts_with("VELMHASpaceCreate /dev/vg1/volume_1 "));
}

TEST(HaHooks, OuterReferenceKeepsTheLibraryLoaded) {
    ha_runs();
    install_library();
    // This reference spans the two hooks below, so they find the library loaded and leave the
    // count at 1. Each successful init needs its own close, and the last one unloads.
    ASSERT_EQ(VELMHADlInit(), 0);
    EXPECT_EQ(gHADLHandleRef, 1);
    EXPECT_EQ(VELMHADlSpaceDelete(nullptr), 0);
    EXPECT_EQ(VELMHADlDumpDiskConf(nullptr), 0);
    EXPECT_EQ(gHADLHandleRef, 1);
    VELMHADlClose();
    EXPECT_EQ(gHADLHandleRef, 0);
    std::vector<std::string> all = events();
    EXPECT_EQ(std::count(all.begin(), all.end(), "load"), 1);
    EXPECT_EQ(all.back(), "unload");
    EXPECT_TRUE(all[all.size() - 2].starts_with("VELMHADumpDiskConf null "));
}

TEST(HaHooks, PassThroughResultsAndPartitionSize) {
    ha_runs();
    install_library();
    write_file("/tmp/velmha.conf", "drbd=/dev/drbd7\npartsize3=123456\n");
    char name[128] = "";
    EXPECT_EQ(VELMHADlDrbdNameGet(nullptr, name, sizeof name), 0);
    EXPECT_STREQ(name, "/dev/drbd7");
    EXPECT_EQ(VELMHADlGetPartitionSize("/dev/sda", 3), 123456u);
    EXPECT_EQ(VELMHADlGetPartitionSize("/dev/sda", 2), 0u);
    EXPECT_EQ(VELMHADlSpaceExpandResize(nullptr, "/dev/md2"), 0);
    bool asked = false;
    for (const auto &e : events()) asked |= e.starts_with("VELMHAGetPartitionSize /dev/sda 3 ");
    EXPECT_TRUE(asked);
}

TEST(HaHooks, NotRunningLoadsNothing) {
    write_file(VELM_HA_NOT_RUNNING_FILE, "");
    // The library is in place, so only the marker can be what keeps it from loading.
    install_library();
    char name[16];
    EXPECT_EQ(VELMHADlGetHeartbeatIF(name, sizeof name), -1);
    EXPECT_EQ(VELMHADlSpaceDelete(nullptr), -1);
    EXPECT_EQ(VELMHADlGetPartitionSize("/dev/sda", 3), 0u);
    // Init and GetFP report not running as -2, while the hooks turn it into their own failure
    // value, -1 or a size of 0. This is a normal state, so nothing goes to syslog.
    EXPECT_EQ(VELMHADlInit(), -2);
    void *fp = nullptr;
    EXPECT_EQ(VELMHADlGetFP("HAGetHeartbeatIF", &fp), -2);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(syslog_lines().empty());
}

TEST(HaHooks, LibraryThatCannotStartIsUnloaded) {
    ha_runs();
    // Nothing is installed yet, so this call fails in dlopen and leaves no event.
    EXPECT_EQ(VELMHADlSpaceDelete(nullptr), -1);
    EXPECT_TRUE(syslog_contains("Failed to dlopen."));
    install_library();
    // Now loading works but the library's own init fails. The events end with "unload" and never
    // show VELMHASpaceDelete, so the hook was not reached.
    write_file("/tmp/velmha.conf", "init=-1\n");
    EXPECT_EQ(VELMHADlSpaceDelete(nullptr), -1);
    EXPECT_TRUE(syslog_contains("Failed to HAEnvPathInit."));
    EXPECT_TRUE(syslog_contains("Failed to VELMHADlGetFP: VELMHASpaceDelete."));
    EXPECT_EQ(events(), (std::vector<std::string>{"load", "HAEnvPathInit", "unload"}));
    EXPECT_EQ(gHADLHandleRef, 0);
}

TEST(HaPriority, RaisedForHandlersDuringTheCallAndRestored) {
    ha_runs();
    install_library();
    prctl(PR_SET_NAME, "storagehandler.");
    int nice_before = current_nice();
    long ioprio_before = current_ioprio();
    char name[16];
    EXPECT_EQ(VELMHADlGetHeartbeatIF(name, sizeof name), 0);
    EXPECT_EQ(current_nice(), nice_before);
    EXPECT_EQ(current_ioprio(), ioprio_before);
    std::string call = events().at(2);
    // 8192 is 1 << 13, which is I/O class 1 with level 0. The values are those seen inside the
    // call; the checks above show that they are undone afterwards.
    EXPECT_NE(call.find("nice=-15 ioprio=8192"), std::string::npos) << call;

    // Another process keeps its priorities during the call.
    remove_path("/tmp/velmha.log");
    // The log was removed first so that index 2 is this call again. In the check below, the blank
    // after the number keeps a nice of 1 from matching 10.
    prctl(PR_SET_NAME, "smbd");
    EXPECT_EQ(VELMHADlGetHeartbeatIF(name, sizeof name), 0);
    call = events().at(2);
    EXPECT_NE(call.find("nice=" + std::to_string(nice_before) + " "), std::string::npos) << call;
}

// The library loads but the symbol is missing. The name is a handler's, so priorities could have
// been raised, and the test makes sure that none stay changed and that the library is still
// unloaded.
TEST(HaPriority, MissingEntryPointLeavesPrioritiesAlone) {
    ha_runs();
    install_library(VELMHA_STANDIN_PARTIAL);
    prctl(PR_SET_NAME, "volumehandler.c");
    int nice_before = current_nice();
    long ioprio_before = current_ioprio();
    EXPECT_EQ(VELMHADlSpaceExpandResize(nullptr, "/dev/md2"), -1);
    EXPECT_EQ(current_nice(), nice_before);
    EXPECT_EQ(current_ioprio(), ioprio_before);
    EXPECT_EQ(gHADLHandleRef, 0);
    EXPECT_EQ(events().back(), "unload");
}

// Success is 1 here, and a null output gives 0 with an error code. The I/O value (2 << 13) | 6 =
// 16390 is class 2, level 6, and must come back unchanged.
TEST(HaPriority, GetAndSet) {
    int nice = 99, ioprio = 99;
    EXPECT_EQ(VELMHAGetPriority(&nice, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    ASSERT_EQ(VELMHAGetPriority(&nice, &ioprio), 1);
    VELMHASetPriority(5, (2 << 13) | 6);
    int n2 = 0, io2 = 0;
    ASSERT_EQ(VELMHAGetPriority(&n2, &io2), 1);
    EXPECT_EQ(n2, 5);
    EXPECT_EQ(io2, (2 << 13) | 6);
}
