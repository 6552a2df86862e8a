/*
 * Exercises the service configuration library from port text up to restarting services, using
 * files written under the real system paths, fake tools that record their calls, and captured
 * syslog lines. Port text becomes a linked list, the list hangs from a section record, and
 * VELMServiceConfSectionSet turns request and record into a file, a router call or both. The
 * helpers request and section build those two inputs, and their file and section names have to
 * agree. The error code is shared state, so it is read right after the call that failed. Lists and
 * records that the library fills are given back through its own free functions.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/services/serviceconf.h"

namespace {

using velm::test::exists;
using velm::test::install_fake;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

// The directory comes from the build, yet several log texts expected below spell out
// "/usr/velm/etc/services.d", so building with another value makes those checks fail.
const std::string kSysDir = VELM_SERVICE_CONF_SYS_DIR;
constexpr char kRouter[] = "/usr/velm/sbin/velmroutertool";

// Holds the two halves of a port text separately, because VELMServiceConfPortsToStr writes ports
// and protocols into different buffers.
struct PortsText {
    std::string ports, protocols;
};

// Parses a port text and writes it back; nothing on failure.
bool round_trip(const char *text, PortsText *out) {
    VELM_SERVICE_CONF_PORT *list = nullptr;
    if (VELMServiceConfPortsGet(text, VELM_SERVICE_PORT_DST, &list) != 0) return false;
    char ports[256], protocols[32];
    // The outcome is kept instead of returned at once, so the list is freed whether or not the
    // writing succeeded.
    bool ok = VELMServiceConfPortsToStr(list, ports, sizeof(ports), protocols, sizeof(protocols)) == 0;
    VELMServiceConfPortFree(list);
    if (ok) *out = {ports, protocols};
    return ok;
}

// Feeds each text through the parser and the writer, so one table covers both the accepted syntax
// and its normal form.
TEST(ServiceConfPorts, TextsReadAndWrittenBack) {
    struct Case {
        const char *text;
        bool valid;
        const char *ports, *protocols;
    };
    // The list holds the entries in reverse text order, so "80,443" comes back as "443,80". A
    // range given backwards is put in order, 8000:7990 becoming 7990:8000. Blanks are dropped,
    // protocol names are lowered, and a text without a protocol means both. Port 0 is accepted and
    // 65535 is the highest port; an unknown protocol, an empty protocol or port list, a stray
    // letter and a range without a start are refused.
    const Case cases[] = {
        {"80,443/TCP", true, "443,80", "tcp"},
        {"8000:7990/udp", true, "7990:8000", "udp"},
        {"21", true, "21", "tcp,udp"},
        {" 5000 , 5001:5003 / tcp , udp ", true, "5001:5003,5000", "tcp,udp"},
        {"0/tcp", true, "0", "tcp"},
        {"65536/tcp", false, "", ""},
        {"80/ftp", false, "", ""},
        {"80/,", false, "", ""},
        {",,/tcp", false, "", ""},
        {"8a/tcp", false, "", ""},
        {":80/tcp", false, "", ""},
    };
    for (const Case &c : cases) {
        PortsText got;
        EXPECT_EQ(round_trip(c.text, &got), c.valid) << c.text;
        // A refused text leaves nothing to compare, so the row ends once the error code has been
        // checked.
        if (!c.valid) {
            EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << c.text;
            continue;
        }
        EXPECT_EQ(got.ports, c.ports) << c.text;
        EXPECT_EQ(got.protocols, c.protocols) << c.text;
    }
    // These messages come from the 65536 and "ftp" rows above; the loop itself looks only at
    // results and error codes.
    EXPECT_TRUE(syslog_contains("illegal ports number, port=65536, velmerr=[0x0D00 service_conf:"));
    EXPECT_TRUE(syslog_contains("protocol format error (ftp)! It should be \"tcp\" or \"udp\" or \"tcp,udp\""));
}

TEST(ServiceConfPorts, ShortBuffersAndMixedProtocols) {
    VELM_SERVICE_CONF_PORT *list = nullptr;
    ASSERT_EQ(VELMServiceConfPortsGet("1000,2000/tcp", VELM_SERVICE_PORT_DST, &list), 0);
    // "2000,1000" has 9 characters and needs 10 bytes with its terminator, so 9 bytes is the
    // largest size that must fail and the 10 of the next buffer the smallest that must work. The 4
    // bytes for the protocol hold "tcp" exactly.
    char ports[9], protocols[4];
    EXPECT_EQ(VELMServiceConfPortsToStr(list, ports, sizeof(ports), protocols, sizeof(protocols)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_TEXT_LONG);
    char big[10];
    EXPECT_EQ(VELMServiceConfPortsToStr(list, big, sizeof(big), protocols, sizeof(protocols)), 0);
    EXPECT_STREQ(big, "2000,1000");
    // Only the first node changes, so the list now mixes udp with the tcp of its second node. One
    // protocol text is written for the whole list, so such a list has no valid form and is refused
    // even though the buffers are large enough.
    list->protocol = VELM_SERVICE_PROTO_UDP;
    EXPECT_EQ(VELMServiceConfPortsToStr(list, big, sizeof(big), protocols, sizeof(protocols)), -1);
    EXPECT_TRUE(syslog_contains("Different protocol in port linked list"));
    VELMServiceConfPortFree(list);

    // Protocol value 1 is written as "udp", which takes 4 bytes with the terminator: 3 is one too
    // few and 4 is just enough.
    char name[3];
    EXPECT_EQ(VELMServiceConfProtocolNameGet(1, name, sizeof(name)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_TEXT_LONG);
    char name4[4];
    EXPECT_EQ(VELMServiceConfProtocolNameGet(1, name4, sizeof(name4)), 0);
    EXPECT_STREQ(name4, "udp");
}

TEST(ServiceConfRead, BadSectionsSkippedAndFilesListedInReverseOrder) {
    // One file mixes a good section with two bad ones: a name containing a blank and a section
    // without desc. Both must be dropped without losing their neighbour or the [global] values.
    write_file(kSysDir + "/a.sc",
               "[global]\nversion=2\nsupport_key=\"supportX\"\n"
               "[bad name]\ntitle=x\ndesc=x\ndst.ports=1/tcp\n"
               "[web-1.x_y]\ntitle=\"Web\"\ntitle_key=\" sec : key \"\ndesc=D\ndesc_key= s : k\n"
               "port_forward=YES\ndst.ports=\"80,8080:8090/tcp\"\nsrc.ports=1024:65535\n"
               "[nodesc]\ntitle=x\ndst.ports=1\n");
    // Without a [global] section the version falls back to 1, which is checked below.
    write_file(kSysDir + "/b.sc", "[svc]\ntitle=B\ndesc=B\ndst.ports=9/udp\n");
    // A file holding only [global] offers no service, so it is logged and left out of the count.
    write_file(kSysDir + "/c.sc", "[global]\nversion=3\n");

    VELM_SERVICE_CONF *files = nullptr;
    // The result is the number of files kept, 2 of the 3 written, and not the number of sections.
    ASSERT_EQ(VELMServiceConfEnum(&files, VELM_SERVICE_CONF_WHERE_BOTH), 2);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->version, 1);  // b.sc, read last, comes first
    EXPECT_STREQ(files->pSections->szName, "svc");
    const VELM_SERVICE_CONF *a = files->pNext;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->version, 2);
    EXPECT_STREQ(a->szSupportKey, "supportX");
    const VELM_SERVICE_CONF_SECTION *s = a->pSections;
    ASSERT_NE(s, nullptr);
    // The end of the list right after the first section shows that both bad sections of a.sc were
    // skipped.
    EXPECT_EQ(s->pNext, nullptr);
    EXPECT_STREQ(s->szName, "web-1.x_y");
    // The quoted value " sec : key " is split at the colon and both parts lose their blanks. In
    // the unquoted desc_key the blanks next to the colon stay with their parts, as the next checks
    // show.
    EXPECT_STREQ(s->szTitleSection, "sec");
    EXPECT_STREQ(s->szTitleKey, "key");
    EXPECT_STREQ(s->szDescSection, "s ");  // the value itself is trimmed by the reader
    EXPECT_STREQ(s->szDescKey, " k");
    EXPECT_EQ(s->portForward, 1);
    ASSERT_NE(s->pDstPorts, nullptr);
    EXPECT_EQ(s->pDstPorts->kind, VELM_SERVICE_PORT_RANGE);  // reverse text order
    // The text was "80,8080:8090/tcp", so the range leads the list and the single port 80 follows
    // it.
    EXPECT_EQ(s->pDstPorts->from, 8080);
    EXPECT_EQ(s->pDstPorts->pNext->from, 80);
    ASSERT_NE(s->pSrcPorts, nullptr);
    // "1024:65535" names no protocol, which is stored as both.
    EXPECT_EQ(s->pSrcPorts->protocol, VELM_SERVICE_PROTO_BOTH);
    VELMServiceConfFree(files);

    EXPECT_TRUE(syslog_contains("Section name format error (File: /usr/velm/etc/services.d/a.sc, Section Name: [bad name])!"));
    EXPECT_TRUE(syslog_contains("Get key \"desc\" fail! (file: /usr/velm/etc/services.d/a.sc, section name: nodesc)"));
    EXPECT_TRUE(syslog_contains("Configure file format error! (file: /usr/velm/etc/services.d/c.sc) Only [global] section"));

    // Listing one directory reports a missing directory as an error, while VELMServiceConfEnum
    // below turns the same situation into zero files. Callers of the two functions therefore need
    // different checks.
    VELM_SERVICE_CONF *none = nullptr;
    EXPECT_EQ(VELMServiceConfEnumDir(&none, "/no/such/dir"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_EXEC);
    EXPECT_EQ(VELMServiceConfEnum(&none, VELM_SERVICE_CONF_WHERE_PKG), 0);  // an unlistable directory counts as none
    EXPECT_EQ(none, nullptr);
}

VELM_SERVICE_CONF_REQ request(const char *file, const char *section, int targets, int restart = 1) {
    // Zeroing the whole request first also ends the names: strncpy copies at most one byte less
    // than the field, so the last byte stays zero even for a name that is too long.
    VELM_SERVICE_CONF_REQ req{};
    req.action = VELM_SERVICE_CONF_ACTION_NONE;
    req.restartFlags = restart;
    req.operation = VELM_SERVICE_CONF_OP_WRITE;
    req.targets = targets;
    std::strncpy(req.szFileName, file, sizeof(req.szFileName) - 1);
    std::strncpy(req.szSectionName, section, sizeof(req.szSectionName) - 1);
    req.fileKind = VELM_SERVICE_CONF_KIND_SYS;
    return req;
}

// A section record with "ports" as its destination ports; free with
// VELMServiceConfSectionFree.
VELM_SERVICE_CONF_SECTION *section(const char *name, const char *ports, const char *title = "Title") {
    // calloc leaves each list pointer null and each text ended, so fields not set here count as
    // absent. The source ports stay null, for example, and then no src.ports key is written.
    auto *s = static_cast<VELM_SERVICE_CONF_SECTION *>(calloc(1, sizeof(VELM_SERVICE_CONF_SECTION)));
    std::strncpy(s->szName, name, sizeof(s->szName) - 1);
    std::strncpy(s->szTitle, title, sizeof(s->szTitle) - 1);
    std::strcpy(s->szDesc, "Desc");
    std::strcpy(s->szTitleSection, "firewall");
    std::strcpy(s->szTitleKey, "opt");
    s->portForward = 1;
    // This is an EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_EQ(VELMServiceConfPortsGet(ports, VELM_SERVICE_PORT_DST, &s->pDstPorts), 0);
    return s;
}

TEST(ServiceConfSectionSet, NewFileWrittenAndRouterRuleSet) {
    // Its answer is the first line; a tool that keeps printing is not waited out.
    auto router = install_fake(kRouter, "echo ok; while :; do echo more; done");
    VELM_SERVICE_CONF_REQ req = request("new.sc", "svc", VELM_SERVICE_CONF_TARGET_FILE | VELM_SERVICE_CONF_TARGET_ROUTER, 2);
    // Parsing reverses this text, so the list starts with 7000 and the file and router call below
    // show "7000" before the range.
    VELM_SERVICE_CONF_SECTION *s = section("svc", "7001:7003,7000/tcp");
    ASSERT_EQ(VELMServiceConfSectionSet(&req, s), 0);
    const std::string written = read_file(kSysDir + "/new.sc");
    for (const char *line : {"[svc]\n", "desc=\"Desc\"\n", "dst.ports=\"7000,7001:7003/tcp\"\n", "port_forward=\"yes\"\n",
                             "title=\"Title\"\n", "title_key=\"firewall:opt\"\n"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
    // The record has no source ports, so the key must be missing altogether and not written with
    // an empty value.
    EXPECT_EQ(written.find("src.ports"), std::string::npos);
    // One recorded call means the rule was set and the tool was not also started with "--hup",
    // although the request carries restart flag 2.
    ASSERT_EQ(router.calls().size(), 1u);
    // The router tool gets ranges with '-' where the file uses ':', and the protocol as an
    // argument of its own: "7000,7001:7003/tcp" in the file becomes "7000,7001-7003" and "tcp".
    // The last argument comes from portForward being 1.
    EXPECT_EQ(router.calls()[0],
              (std::vector<std::string>{kRouter, "--set", "svc", "7000,7001-7003", "tcp", "yes"}));

    // Changing it keeps the keys it does not set and reads back the same.
    write_file(kSysDir + "/new.sc", read_file(kSysDir + "/new.sc") + "extra=1\n");
    // Only the file is a target from here on, so the router tool that never stops printing plays
    // no part in the second change.
    req.targets = VELM_SERVICE_CONF_TARGET_FILE;
    std::strcpy(s->szTitle, "Other");
    ASSERT_EQ(VELMServiceConfSectionSet(&req, s), 0);
    VELM_SERVICE_CONF_SECTION *back = nullptr;
    ASSERT_EQ(VELMServiceConfSectionGet((kSysDir + "/new.sc").c_str(), "svc", &back), 0);
    EXPECT_STREQ(back->szTitle, "Other");
    // Only the start of the line is compared, so the key must survive but its value may be quoted
    // differently after the rewrite.
    EXPECT_NE(read_file(kSysDir + "/new.sc").find("extra="), std::string::npos);
    VELMServiceConfSectionFree(back);
    VELMServiceConfSectionFree(s);
}

// A change that fails at the router or while writing must leave no new file behind, or a service
// that was never set up would be listed later.
TEST(ServiceConfSectionSet, FailedChangeRemovesTheFileItCreated) {
    struct Case {
        const char *router;  // scenario of the router tool
        const char *title;
        int targets;
    };
    // The first two rows fail at the router, once through an error text and once through silence,
    // although the tool exits with 0 in both. The last row has no router target and fails because
    // a title with a line break would not fit on one line of the file.
    const Case cases[] = {
        {"echo 'Exceed max router rule'", "T", VELM_SERVICE_CONF_TARGET_FILE | VELM_SERVICE_CONF_TARGET_ROUTER},
        {"exit 0", "T", VELM_SERVICE_CONF_TARGET_FILE | VELM_SERVICE_CONF_TARGET_ROUTER},  // no answer line
        {"echo ok", "line\nbreak", VELM_SERVICE_CONF_TARGET_FILE},  // the write is refused
    };
    for (const Case &c : cases) {
        install_fake(kRouter, c.router);
        VELM_SERVICE_CONF_REQ req = request("made.sc", "svc", c.targets);
        VELM_SERVICE_CONF_SECTION *s = section("svc", "7000/udp", c.title);
        EXPECT_EQ(VELMServiceConfSectionSet(&req, s), -1) << c.router;
        EXPECT_FALSE(exists(kSysDir + "/made.sc")) << c.router;
        VELMServiceConfSectionFree(s);
    }
    // The messages belong to the first two rows: the tool's own complaint, and the missing answer
    // line.
    EXPECT_TRUE(syslog_contains("Exceed max router rules![0x8100 service_conf:"));
    EXPECT_TRUE(syslog_contains("get line failed: "));
}

TEST(ServiceConfSectionSet, RefusesNamesThatWouldLandElsewhereOrBeLost) {
    auto router = install_fake(kRouter, "echo ok");
    // The names try a parent directory, a hidden file, a subdirectory and no name at all. Each
    // must fail as a bad parameter before a path is built from it.
    for (const char *file : {"../escape.sc", ".hidden", "a/b.sc", ""}) {
        VELM_SERVICE_CONF_REQ req = request(file, "svc", VELM_SERVICE_CONF_TARGET_FILE);
        VELM_SERVICE_CONF_SECTION *s = section("svc", "7000/udp");
        EXPECT_EQ(VELMServiceConfSectionSet(&req, s), -1) << file;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        VELMServiceConfSectionFree(s);
    }
    // These section names would go to the router tool as arguments. Blanks, ';' and '$' are
    // refused, and the empty call list below proves that the tool was not started for any of them.
    for (const char *name : {"two words", "semi;colon", "$(x)"}) {
        VELM_SERVICE_CONF_REQ req = request("ok.sc", name, VELM_SERVICE_CONF_TARGET_ROUTER);
        VELM_SERVICE_CONF_SECTION *s = section(name, "7000/udp");
        EXPECT_EQ(VELMServiceConfSectionSet(&req, s), -1) << name;
        VELMServiceConfSectionFree(s);
    }
    EXPECT_TRUE(router.calls().empty());
    EXPECT_FALSE(exists("/usr/velm/etc/escape.sc"));
    EXPECT_FALSE(exists(kSysDir + "/ok.sc"));
}

// Ports are compared with those of the services already configured, and a clash ends the change
// before either target is touched.
TEST(ServiceConfSectionSet, ClashingPortsAreRefusedBeforeAnyWrite) {
    write_file(kSysDir + "/have.sc", "[other]\ntitle=O\ndesc=O\ndst.ports=6000:6010/tcp\n");
    auto router = install_fake(kRouter, "echo ok");
    VELM_SERVICE_CONF_REQ req = request("new.sc", "svc", VELM_SERVICE_CONF_TARGET_FILE | VELM_SERVICE_CONF_TARGET_ROUTER);
    // Port 6005 lies inside the range 6000:6010 held by another section in another file, so
    // overlap counts and not just equal text.
    VELM_SERVICE_CONF_SECTION *s = section("svc", "6005/tcp");
    EXPECT_EQ(VELMServiceConfSectionSet(&req, s), -1);
    EXPECT_TRUE(syslog_contains("Port conflict with existing ports! (port: 6005)"));
    EXPECT_FALSE(exists(kSysDir + "/new.sc"));
    EXPECT_TRUE(router.calls().empty());
    // The service may keep its own ports.
    VELM_SERVICE_CONF_REQ same = request("have.sc", "other", VELM_SERVICE_CONF_TARGET_FILE);
    // The record now carries the name of the section that owns 6000:6010. Port 6005 still lies in
    // that range, but a section is not compared with itself, so narrowing it to one port is
    // accepted.
    std::strcpy(s->szName, "other");
    EXPECT_EQ(VELMServiceConfSectionSet(&same, s), 0);
    VELMServiceConfSectionFree(s);
}

TEST(ServiceConfBackup, RestoreBringsBackWhatWasSaved) {
    write_file(kSysDir + "/keep.sc", "[svc]\ntitle=A\ndesc=A\ndst.ports=1/tcp\n");
    write_file("/etc/firewall/eth0.conf", "[ADAPTER]\npolicy=1\n");
    write_file("/etc/portforward/rule.conf", "[r1]\ns_port=1\n");
    // Three targets are saved side by side: the service and firewall directories as whole
    // directories, and the port forwarding rules as a single file.
    VELM_SERVICE_CONF_REQ req = request("keep.sc", "svc", VELM_SERVICE_CONF_TARGET_FILE | VELM_SERVICE_CONF_TARGET_FIREWALL |
                                                              VELM_SERVICE_CONF_TARGET_ROUTER);
    ASSERT_EQ(VELMServiceConfBackup(&req), 0);
    // Backup names end in the process id, so a restore finds only backups made by its own process.
    const std::string pid = std::to_string(getpid());
    EXPECT_TRUE(exists(kSysDir + ".tmp." + pid + "/keep.sc"));
    EXPECT_TRUE(exists("/etc/firewall.tmp." + pid + "/eth0.conf"));
    EXPECT_TRUE(exists("/etc/portforward/rule.conf.tmp." + pid));

    write_file(kSysDir + "/keep.sc", "changed");
    // This file did not exist when the backup was made. It must vanish on restore, which shows
    // that the directory is replaced and not merged.
    write_file(kSysDir + "/added.sc", "new");
    write_file("/etc/portforward/rule.conf", "changed");
    ASSERT_EQ(VELMServiceConfRestore(&req), 0);
    EXPECT_EQ(read_file(kSysDir + "/keep.sc"), "[svc]\ntitle=A\ndesc=A\ndst.ports=1/tcp\n");
    EXPECT_FALSE(exists(kSysDir + "/added.sc"));
    EXPECT_EQ(read_file("/etc/portforward/rule.conf"), "[r1]\ns_port=1\n");
    // A restore uses up its backup, which is why the second restore below has nothing to work from
    // and must fail.
    EXPECT_FALSE(exists(kSysDir + ".tmp." + pid));

    // Nothing to restore from: the live files stay.
    EXPECT_EQ(VELMServiceConfRestore(&req), -1);
    EXPECT_TRUE(exists(kSysDir + "/keep.sc"));

    // With the old backup gone the same names can be used again, and removing the backup must not
    // need a restore first.
    ASSERT_EQ(VELMServiceConfBackup(&req), 0);
    ASSERT_EQ(VELMServiceConfBackupRemove(&req), 0);
    EXPECT_FALSE(exists("/etc/firewall.tmp." + pid));

    // A missing source fails the backup and leaves no partial backup behind.
    velm::test::remove_path("/etc/portforward/rule.conf");
    EXPECT_EQ(VELMServiceConfBackup(&req), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_SOURCE_PATH);
    EXPECT_FALSE(exists(kSysDir + ".tmp." + pid));
    EXPECT_FALSE(exists("/etc/firewall.tmp." + pid));

    // No known target is selected by 0x10, and a backup that would save nothing is refused instead
    // of reported as a success.
    VELM_SERVICE_CONF_REQ none = request("x", "svc", 0x10);
    EXPECT_EQ(VELMServiceConfBackup(&none), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Flag 1 reloads the firewall and flag 2 the router, so 3 asks for both. Each fake records its
// full command line, and at(0) throws if the tool was not run at all.
TEST(ServiceConfServRestart, FirewallRouterAndRelay) {
    auto fw = install_fake("/usr/velm/etc/rc.d/S01iptables.sh");
    auto router = install_fake(kRouter);
    auto relay = install_fake("/usr/velm/etc/rc.d/S13velmrelayd.sh");
    ASSERT_EQ(VELMServiceConfServRestart(3), 0);
    EXPECT_EQ(fw.calls().at(0),
              (std::vector<std::string>{"/usr/velm/etc/rc.d/S01iptables.sh", "force-reload", "0", "/etc/firewall"}));
    EXPECT_EQ(router.calls().at(0), (std::vector<std::string>{kRouter, "--hup"}));
    EXPECT_EQ(relay.calls().at(0), (std::vector<std::string>{"/usr/velm/etc/rc.d/S13velmrelayd.sh", "hup"}));

    // Either reload alone also reloads the relay daemon; the other flags do not.
    for (const int flags : {1, 2, 4, 8, 16}) {
        // Calls pile up in the log, so it is removed before each flag to count that flag alone. If
        // the daemon is not called the log never appears, hence the existence check before reading
        // it.
        velm::test::remove_path(relay.log);
        ASSERT_EQ(VELMServiceConfServRestart(flags), 0) << flags;
        EXPECT_EQ(velm::test::exists(relay.log) ? relay.calls().size() : 0u, flags <= 2 ? 1u : 0u) << flags;
    }

    // Replaces the working tool with one that fails, so the failing exit status has to reach the
    // caller and the log. Flag value 0 selects no service and is an error too.
    install_fake(kRouter, "exit 1");
    EXPECT_EQ(VELMServiceConfServRestart(2), -1);
    EXPECT_TRUE(syslog_contains("/usr/velm/sbin/velmroutertool --hup failed![0x2A00 service_conf:"));
    EXPECT_EQ(VELMServiceConfServRestart(0), -1);
}

}  // namespace
