/*
 * Tests reading, validating, changing and listing the JSON service files in one folder, plus the
 * shared global.setting file. Most tests install a file, call the library, then check the return
 * value, the last error code or the bytes left on disk. Files are rewritten as compact JSON with
 * members in their old order, so a refused or undone change must give back exactly the installed
 * text. The last test runs several processes at once to show that no update is lost.
 */
#include <gtest/gtest.h>

#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "processes.h"
#include "sandbox.h"
#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/services/servicecfg.h"

using velm::test::exists;
using velm::test::fixture;
using velm::test::make_dir;
using velm::test::read_file;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

const std::string kDir = "/usr/velm/etc/velmservice.d";
// The least that passes validation here: a string auto_start and an upstart list that is not
// empty. It has no spaces, so a file written back by the library can be compared with it byte for
// byte.
constexpr char kMinimal[] = R"({"auto_start":"yes","init_job_map":{"upstart":["job"]}})";

std::string cfg_path(const std::string &service) { return kDir + "/" + service + ".cfg"; }

void install(const std::string &service, const std::string &content) { write_file(cfg_path(service), content); }

void install_full(const std::string &service) { install(service, read_file(fixture("servicecfg/full.cfg"))); }

using List = velm::test::StringList;

// Owns a json-c print buffer and frees it on scope exit. Do not copy it: both copies would free
// the same p. The text is taken by length and does not rely on a terminator.
struct PrintBuf {
    printbuf *p = printbuf_new();
    ~PrintBuf() { printbuf_free(p); }
    std::string text() const { return std::string(p->buf, printbuf_length(p)); }
};

using Strings = std::vector<std::string>;

}  // namespace

// Content is checked from the outside in: first that it parses, then that the root is an object,
// then the members. An optional member such as sysv may be missing, but once present it must have
// the right type and may not be an empty list. An empty required_resource object is accepted.
TEST(ServicecfgValidate, RulesInOrderTable) {
    struct Case {
        const char *content;
        const char *reason;  // empty: valid
    } cases[] = {
        {kMinimal, ""},
        {R"({"auto_start":"yes","required_resource":{},"init_job_map":{"upstart":["j"]}})", ""},
        {"{", "is not a json format file."},
        {"", "is not a json format file."},
        {"[1]", "[root] is not a json type object"},
        {R"({"init_job_map":{"upstart":["j"]}})", "required key [auto_start] not exist"},
        {R"({"auto_start":1,"init_job_map":{"upstart":["j"]}})", "[auto_start] json type is not correct"},
        {R"({"display_name":["x"],"auto_start":"yes","init_job_map":{"upstart":["j"]}})",
         "[display_name] json type is not correct"},
        {R"({"auto_start":"yes"})", "required key [init_job_map] not exist"},
        {R"({"auto_start":"yes","init_job_map":["j"]})", "[init_job_map] json type is not correct"},
        {R"({"auto_start":"yes","init_job_map":{"sysv":["s"]}})", "required key [upstart] not exist"},
        {R"({"auto_start":"yes","init_job_map":{"upstart":[]}})", "[upstart] json array is empty"},
        {R"({"auto_start":"yes","init_job_map":{"upstart":["j"],"sysv":[]}})", "[sysv] json array is empty"},
        {R"({"auto_start":"yes","init_job_map":{"upstart":["j"],"sysv":"s"}})", "[sysv] json type is not correct"},
        {R"({"auto_start":"yes","required_resource":"volume1","init_job_map":{"upstart":["j"]}})",
         "[required_resource] is not a json type object"},
        // The walk stops at the first broken rule: volume comes before init_job_map.
        {R"({"auto_start":"yes","required_resource":{"volume":[]}})", "[volume] json array is empty"},
        {R"({"auto_start":"yes","init_job_map":{"upstart":["j"]},"firewall_section_map":[]})",
         "[firewall_section_map] json array is empty"},
    };
    const std::string path = cfg_path("svc");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        write_file(path, c.content);
        PrintBuf msg;
        // Old text in the buffer must be replaced, not added to, or the exact comparison below
        // fails.
        sprintbuf(msg.p, "%s", "stale text");
        bool valid = *c.reason == '\0';
        EXPECT_EQ(VLIBServicecfgValidate(path.c_str(), msg.p), valid ? 0 : -1);
        if (valid) continue;
        EXPECT_EQ(msg.text(), path + ": " + c.reason);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    }
    EXPECT_EQ(VLIBServicecfgValidate(fixture("servicecfg/full.cfg").c_str(), nullptr), 0);
}

TEST(ServicecfgValidate, UnreadableFilesAndBadPath) {
    const std::string missing = cfg_path("missing");
    const std::string loop = cfg_path("loop");
    make_dir(kDir);
    // A link to itself cannot be resolved, so the file check fails with an error other than a
    // missing file. This works for root too, whom permission bits would not stop.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    struct Case {
        std::string path;
        const char *reason;
        int code;
    } cases[] = {
        {missing, "not found config file.", VELMERR_NOT_EXIST},
        {loop, "not accessable config file.", VELMERR_OPERATION},
    };
    for (const auto &c : cases) {
        PrintBuf msg;
        EXPECT_EQ(VLIBServicecfgValidate(c.path.c_str(), msg.p), -1);
        EXPECT_EQ(msg.text(), c.path + ": " + c.reason);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    PrintBuf msg;
    EXPECT_EQ(VLIBServicecfgValidate(nullptr, msg.p), -1);
    EXPECT_EQ(msg.text(), "VLIBServicecfgValidate Bad Parameters.");
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ServicecfgRootObject, GetFailuresKeepTheirCodes) {
    // Parses, but lacks init_job_map, so the failure comes from validation.
    install("broken", R"({"auto_start":"yes"})");
    // This content would fail validation as well, so the bad parameter code below shows that the
    // name is refused before the file is judged.
    install(".hidden", R"({"auto_start":true})");
    struct Case {
        const char *service;
        int code;
    } cases[] = {
        {"broken", VELMERR_FORMAT},
        {"absent", VELMERR_NOT_EXIST},
        {nullptr, VELMERR_BAD_PARAMETERS},
        {"", VELMERR_BAD_PARAMETERS},
        {"../../../../etc/passwd", VELMERR_BAD_PARAMETERS},
        // A hidden file of the service folder is no service.
        {".hidden", VELMERR_BAD_PARAMETERS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.service ? c.service : "(null)");
        EXPECT_EQ(VLIBServicecfgRootObjectGet(c.service), nullptr);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
}

TEST(ServicecfgRootObject, SetWritesCompactFileByRename) {
    install("svc", kMinimal);
    json_object *obj = VLIBServicecfgRootObjectGet("svc");
    ASSERT_NE(obj, nullptr);
    json_object_object_add(obj, "display_name", json_object_new_string("Svc"));
    // A link planted where a fixed scratch name would be is never followed.
    ASSERT_EQ(symlink("/etc/victim", (cfg_path("svc") + "xxxxxx").c_str()), 0);
    EXPECT_EQ(VLIBServicecfgRootObjectSet("svc", obj), 0);
    // Saving does not take over the caller's reference, so obj is still released here.
    json_object_put(obj);

    EXPECT_EQ(read_file(cfg_path("svc")),
              R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"display_name":"Svc"})");
    struct stat st;
    ASSERT_EQ(stat(cfg_path("svc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(exists("/etc/victim"));
    // -A also shows hidden names, so a scratch file starting with a dot would be seen.
    auto listing = velm::test::run({"/bin/ls", "-A", kDir});
    EXPECT_EQ(listing.out, "svc.cfg\nsvc.cfgxxxxxx\n");  // no scratch file left
}

TEST(ServicecfgRootObject, SetRefusesWhatWouldBeInvalidOrOutside) {
    install("svc", kMinimal);
    // Without init_job_map the object is invalid, so the save is refused and the old file must
    // stay as it was.
    json_object *bad = json_tokener_parse(R"({"auto_start":"yes"})");
    EXPECT_EQ(VLIBServicecfgRootObjectSet("svc", bad), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    EXPECT_EQ(read_file(cfg_path("svc")), kMinimal);

    json_object *good = json_tokener_parse(kMinimal);
    // The target folder exists, so the refusal comes from the name and not from a failed write.
    // From the service folder, ../x/evil leads to /usr/velm/etc/x/evil.cfg.
    make_dir("/usr/velm/etc/x");
    EXPECT_EQ(VLIBServicecfgRootObjectSet("../x/evil", good), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_FALSE(exists("/usr/velm/etc/x/evil.cfg"));
    EXPECT_EQ(VLIBServicecfgRootObjectSet("svc", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    json_object_put(bad);
    json_object_put(good);
}

TEST(ServicecfgConfigInfo, GetEveryItemOfFullFile) {
    install_full("smb");
    struct Case {
        int bit;
        Strings items;
    } cases[] = {
        {1, {"volume1", "volume2"}},
        {2, {"music", "photo"}},  // non-strings skipped, duplicate kept once
        {128, {"domain-join"}},
        {4, {"smbd", "nmbd"}},
        {8, {"S80samba.sh"}},
        {16, {"netlogon"}},
        {32, {"legacy-cifs"}},
        {64, {"smbd", "nmbd"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bit);
        List list;
        EXPECT_EQ(VLIBServicecfgConfigInfoGet("smb", c.bit, list.addr()), 0);
        EXPECT_EQ(list.items(), c.items);
    }
    int rows = 0;
    // The table ends at a row whose bit is 0. Its eight rows match the number of bits tried above,
    // from 1 to 128.
    for (const VELM_SERVICECFG_INFO *row = VLIBServicecfgConfigInfoTableGet(); row->bit; ++row) ++rows;
    EXPECT_EQ(rows, 8);
}

TEST(ServicecfgConfigInfo, GetAppendsOnlyNewNames) {
    install_full("smb");
    install("plain", kMinimal);
    // nmbd is already present, so reading smbd and nmbd adds only smbd, and the second read adds
    // nothing. The order of arrival is kept.
    List list({"nmbd"});
    EXPECT_EQ(VLIBServicecfgConfigInfoGet("smb", 4, list.addr()), 0);
    EXPECT_EQ(VLIBServicecfgConfigInfoGet("smb", 64, list.addr()), 0);
    EXPECT_EQ(list.items(), (Strings{"nmbd", "smbd"}));
    // Without required_resource the list stays as it was.
    EXPECT_EQ(VLIBServicecfgConfigInfoGet("plain", 1, list.addr()), 0);
    EXPECT_EQ(list.items(), (Strings{"nmbd", "smbd"}));
}

TEST(ServicecfgConfigInfo, BadArguments) {
    install_full("smb");
    List list;
    // A request must name exactly one known bit: 0 has none, 3 has two, 256 lies above 128, the
    // highest one in use, and -1 has them all set.
    for (int bit : {0, 3, 256, -1}) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(VLIBServicecfgConfigInfoGet("smb", bit, list.addr()), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        EXPECT_EQ(VLIBServicecfgConfigInfoSet("smb", bit, list.get()), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    VLIBCSzList *none = nullptr;
    EXPECT_EQ(VLIBServicecfgConfigInfoGet("smb", 1, &none), -1);
    EXPECT_EQ(VLIBServicecfgConfigInfoGet("smb", 1, nullptr), -1);
    EXPECT_EQ(VLIBServicecfgConfigInfoGet(nullptr, 1, list.addr()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Each row sets one list and compares the whole file, so a change to any other member or to the
// member order fails. An empty list, a null list and a list of empty strings leave no array
// behind, since an empty volume or sysv array would not validate.
TEST(ServicecfgConfigInfo, SetRewritesOnlyTheItem) {
    constexpr char kWithResources[] =
        R"({"auto_start":"yes","required_resource":{"volume":["volume1"],"share":["s"]},)"
        R"("init_job_map":{"upstart":["a"],"sysv":["S1"]},"required_velmservice":["x"]})";
    struct Case {
        const char *file;
        int bit;
        Strings items;
        bool null_list;
        const char *expected;
    } cases[] = {
        {kWithResources, 1, {}, false,
         R"({"auto_start":"yes","required_resource":{"share":["s"]},"init_job_map":{"upstart":["a"],"sysv":["S1"]},)"
         R"("required_velmservice":["x"]})"},
        {kWithResources, 8, {}, true,
         R"({"auto_start":"yes","required_resource":{"volume":["volume1"],"share":["s"]},)"
         R"("init_job_map":{"upstart":["a"]},"required_velmservice":["x"]})"},
        {kWithResources, 16, {"b", "a"}, false,
         R"({"auto_start":"yes","required_resource":{"volume":["volume1"],"share":["s"]},)"
         R"("init_job_map":{"upstart":["a"],"sysv":["S1"]},"required_velmservice":["b","a"]})"},
        {kMinimal, 2, {"music", "", "photo"}, false,  // empty items are padding
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"required_resource":{"share":["music","photo"]}})"},
        {kMinimal, 128, {""}, false,  // the missing parent is still made
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"required_resource":{}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bit) + " " + c.file);
        install("svc", c.file);
        List list(c.items);
        // New names replace the old ones in the order given: x becomes b and a. A missing
        // required_resource is added at the end of the file, while an existing one stays in its
        // place.
        EXPECT_EQ(VLIBServicecfgConfigInfoSet("svc", c.bit, c.null_list ? nullptr : list.get()), 0);
        EXPECT_EQ(read_file(cfg_path("svc")), c.expected);
    }
}

TEST(ServicecfgConfigInfo, SetNeverEmptiesRequiredJobs) {
    install("svc", kMinimal);
    List empty;
    // Bit 4 is the upstart list, which validation requires. An empty list would remove it, so the
    // change is refused and the file stays as it was.
    EXPECT_EQ(VLIBServicecfgConfigInfoSet("svc", 4, empty.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    EXPECT_EQ(read_file(cfg_path("svc")), kMinimal);
}

// 1 means found, 0 not found and -1 a failed lookup, so the result must not be used as a plain
// true or false. Names match by exact case, S80samba.sh belongs to bit 8 and not to bit 4, and 5
// joins two bits.
TEST(ServicecfgConfigInfo, FindTable) {
    install_full("smb");
    struct Case {
        const char *service;
        int bit;
        const char *name;
        int result;
    } cases[] = {
        {"smb", 16, "netlogon", 1}, {"smb", 16, "NETLOGON", 0}, {"smb", 2, "photo", 1},
        {"smb", 2, "7", 0},         {"smb", 4, "S80samba.sh", 0}, {"absent", 16, "netlogon", -1},
        {"smb", 5, "smbd", -1},     {"smb", 4, nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.bit));
        EXPECT_EQ(VLIBServicecfgConfigInfoFind(c.service, c.bit, c.name), c.result);
    }
}

TEST(ServicecfgStrArray, CountsAndArguments) {
    json_object *obj = json_tokener_parse(R"({"a":["x",1,"y","x"],"s":"x"})");
    List list({"y"});
    // The result 2 is neither the four array elements nor the one name added: 1 is no string, y is
    // already listed and the second x repeats the first.
    EXPECT_EQ(VLIBServicecfgStrArrayGet(obj, "a", list.addr()), 2);
    EXPECT_EQ(list.items(), (Strings{"y", "x"}));
    // A value that is no array, or a missing one, counts as no names and is not an error.
    EXPECT_EQ(VLIBServicecfgStrArrayGet(obj, "s", list.addr()), 0);
    EXPECT_EQ(VLIBServicecfgStrArrayGet(obj, "missing", list.addr()), 0);
    EXPECT_EQ(VLIBServicecfgStrArrayGet(nullptr, "a", list.addr()), -1);
    EXPECT_EQ(VLIBServicecfgStrArrayGet(obj, nullptr, list.addr()), -1);
    EXPECT_EQ(VLIBServicecfgStrArrayGet(obj, "a", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    json_object_put(obj);
}

// 1 means the member was found, 0 that it is missing and -1 an error. A buffer of 8 holds seven
// characters and the terminator, so Windows file service is cut to Windows and still gives 1. An
// object in place of a string is a format error.
TEST(ServicecfgStringValue, GetTable) {
    install_full("smb");
    struct Case {
        const char *member;
        int size;
        int result;
        const char *text;
        int code;
    } cases[] = {
        {"display_name", 64, 1, "Windows file service", 0},
        {"display_name", 8, 1, "Windows", 0},  // cut to the buffer
        {"colour", 64, 0, "", 0},
        {"init_job_map", 64, -1, "", VELMERR_FORMAT},
        {"display_name", 0, -1, "", VELMERR_BAD_PARAMETERS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.size));
        char buf[64] = "";
        EXPECT_EQ(VLIBServicecfgStringValueGet("smb", c.member, buf, c.size), c.result);
        EXPECT_STREQ(buf, c.text);
        if (c.code) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
    }
}

TEST(ServicecfgStringValue, SetAndRemove) {
    install("svc", kMinimal);
    char buf[32] = "";
    EXPECT_EQ(VLIBServicecfgStringValueSet("svc", "ip_sensitive", "yes"), 0);
    EXPECT_EQ(VLIBServicecfgStringValueGet("svc", "ip_sensitive", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "yes");
    EXPECT_EQ(VLIBServicecfgStringValueSet("svc", "ip_sensitive", nullptr), 0);
    EXPECT_EQ(read_file(cfg_path("svc")), kMinimal);
    // Removing the run key would make the file invalid.
    EXPECT_EQ(VLIBServicecfgStringValueSet("svc", "auto_start", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    EXPECT_EQ(read_file(cfg_path("svc")), kMinimal);
}

// yes, no and pause give the keys 1, 2 and 3, and capitals are accepted. The whole word must
// match: pauses and yesno start with a known word but fail. A failed call leaves key at 0, its
// value before the call.
TEST(ServicecfgRunkey, GetTable) {
    struct Case {
        const char *word;
        int result;
        int key;
    } cases[] = {
        {"yes", 0, 1},  {"YES", 0, 1},    {"no", 0, 2},     {"pause", 0, 3}, {"PAUSE", 0, 3},
        {"pauses", -1, 0}, {"yesno", -1, 0}, {"maybe", -1, 0}, {"", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        install("svc", std::string(R"({"auto_start":")") + c.word + R"(","init_job_map":{"upstart":["j"]}})");
        int key = 0;
        EXPECT_EQ(VLIBServicecfgServiceRunkeyGet("svc", &key), c.result);
        EXPECT_EQ(key, c.key);
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
        }
    }
}

// The file starts with no, so after the refused keys 0 and 4 it must still read no.
TEST(ServicecfgRunkey, SetTable) {
    struct Case {
        int key;
        int result;
        const char *word;
    } cases[] = {{1, 0, "yes"}, {2, 0, "no"}, {3, 0, "pause"}, {0, -1, "no"}, {4, -1, "no"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        install("svc", R"({"auto_start":"no","init_job_map":{"upstart":["j"]}})");
        EXPECT_EQ(VLIBServicecfgServiceRunkeySet("svc", c.key), c.result);
        char buf[16] = "";
        EXPECT_EQ(VLIBServicecfgStringValueGet("svc", "auto_start", buf, sizeof buf), 1);
        EXPECT_STREQ(buf, c.word);
    }
    EXPECT_EQ(VLIBServicecfgServiceRunkeySet("svc", 9), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(ServicecfgGlobalConf, ReadsNamedLists) {
    write_file(kDir + "/global.setting", read_file(fixture("servicecfg/global.setting")));
    // All four reads go into one list, so names gather after php-fpm, which was there first. A key
    // that is absent from the file is no error and adds nothing.
    List list({"php-fpm"});
    EXPECT_EQ(VLIBServicecfgGlobalConfGet("brand-new-start-stop-job", list.addr()), 0);
    EXPECT_EQ(VLIBServicecfgGlobalConfGet("hup-replace-by-restart-job", list.addr()), 0);
    EXPECT_EQ(VLIBServicecfgGlobalConfGet("comment", list.addr()), 0);
    EXPECT_EQ(VLIBServicecfgGlobalConfGet("absent", list.addr()), 0);
    EXPECT_EQ(list.items(), (Strings{"php-fpm", "nginx", "avahi"}));
}

TEST(ServicecfgGlobalConf, UnusableFileIsFormatError) {
    List list;
    // A missing global file gives the format code, unlike a missing service file, which gives
    // VELMERR_NOT_EXIST.
    EXPECT_EQ(VLIBServicecfgGlobalConfGet("brand-new-start-stop-job", list.addr()), -1);  // missing
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    write_file(kDir + "/global.setting", R"(["nginx"])");
    EXPECT_EQ(VLIBServicecfgGlobalConfGet("brand-new-start-stop-job", list.addr()), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    EXPECT_EQ(list->nItem, 0);
}

TEST(ServicecfgGlobalConf, ArgumentChecksAreLogged) {
    List list;
    VLIBCSzList *none = nullptr;
    struct Case {
        const char *key;
        VLIBCSzList **list;
        const char *condition;
    } cases[] = {
        {nullptr, list.addr(), "((void *)0) != szKey"},
        {"k", nullptr, "((void *)0) != ppslValue"},
        {"k", &none, "NULL != *ppslValue"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(VLIBServicecfgGlobalConfGet(c.key, c.list), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
        // The log quotes the failed check word for word, with NULL expanded in two of the three,
        // so the text must be matched exactly as it is spelled.
        EXPECT_TRUE(syslog_contains(std::string("Invaild Argument (") + c.condition + ")=[0]"));
    }
}

TEST(ServicecfgEnum, ListsValidFilesAndMovesInvalidOnes) {
    install_full("smb");
    install("ftp", kMinimal);
    install("bad", R"({"auto_start":"yes","init_job_map":{"upstart":["j"],"sysv":[]}})");
    // Broken content in a file without the .cfg ending: it is neither listed nor moved.
    write_file(kDir + "/notes.txt", "{");
    write_file(kDir + "/global.setting", "{}");
    // A folder does not count as a service file, even with the right ending.
    make_dir(kDir + "/dir.cfg");
    List list({"kept"});
    EXPECT_EQ(VLIBServicecfgEnum(list.addr()), 0);
    Strings got = list.items();
    // The folder may be read in any order, so the names are sorted before comparing. The first
    // entry is left out of the sort because kept must stay in front.
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (Strings{"kept", cfg_path("ftp"), cfg_path("smb")}));

    EXPECT_FALSE(exists(cfg_path("bad")));
    EXPECT_EQ(read_file(kDir + "/error/bad.cfg"), R"({"auto_start":"yes","init_job_map":{"upstart":["j"],"sysv":[]}})");
    struct stat st;
    ASSERT_EQ(stat((kDir + "/error").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(exists(kDir + "/notes.txt"));
}

TEST(ServicecfgEnum, FailedMoveIsLoggedAndListingGoesOn) {
    install("bad", "{");
    install("ftp", kMinimal);
    // A plain file in place of the error folder makes the move fail with error 20, ENOTDIR. The
    // bad file stays where it is without being listed, and the call still succeeds with the good
    // one.
    write_file(kDir + "/error", "not a folder");
    List list;
    EXPECT_EQ(VLIBServicecfgEnum(list.addr()), 0);
    EXPECT_EQ(list.items(), (Strings{cfg_path("ftp")}));
    EXPECT_TRUE(exists(cfg_path("bad")));
    EXPECT_TRUE(syslog_contains("Failed to move file [" + cfg_path("bad") + "] to [" + kDir +
                                "/error/bad.cfg] errno=20/Not a directory"));
}

// Nothing is installed here, so there is no service folder to list. A null list is refused in both
// forms, as in the reading calls.
TEST(ServicecfgEnum, Failures) {
    List list;
    EXPECT_EQ(VLIBServicecfgEnum(list.addr()), -1);  // no folder
    VLIBCSzList *none = nullptr;
    EXPECT_EQ(VLIBServicecfgEnum(&none), -1);
    EXPECT_EQ(VLIBServicecfgEnum(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// Processes that change one service's file at once each read, change and
// write it back: every change must land, none may undo another's.
TEST(ServicecfgStringValue, ConcurrentSettersAllLand) {
    constexpr int kProcesses = 8, kFiles = 4;
    for (int f = 0; f < kFiles; ++f) install("svc" + std::to_string(f), kMinimal);
    const auto failures = velm::test::in_processes(kProcesses, [](int p) {
        int failed = 0;
        for (int f = 0; f < kFiles; ++f) {
            // Each process sets its own member, m0 to m7, so two never write the same one and any
            // missing member is a lost update.
            const std::string service = "svc" + std::to_string(f), member = "m" + std::to_string(p);
            failed += VLIBServicecfgStringValueSet(service.c_str(), member.c_str(), "v") != 0;
            // A list replaced meanwhile must not undo the members either.
            List list({"c" + std::to_string(p)});
            // All processes replace the same conflict list, so the last one wins and its content
            // is not checked. What counts is that this write keeps the members set by the others.
            failed += VLIBServicecfgConfigInfoSet(service.c_str(), VLIB_SERVICECFG_CONFLICT, list.get()) != 0;
        }
        return failed;
    });
    EXPECT_EQ(failures, std::vector<int>(kProcesses, 0));
    for (int f = 0; f < kFiles; ++f) {
        const std::string service = "svc" + std::to_string(f);
        for (int p = 0; p < kProcesses; ++p) {
            char value[8] = "";
            EXPECT_EQ(VLIBServicecfgStringValueGet(service.c_str(), ("m" + std::to_string(p)).c_str(), value,
                                                   sizeof value),
                      1)
                << service << " lost m" << p;
        }
    }
}
