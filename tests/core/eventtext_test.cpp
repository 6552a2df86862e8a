/*
 * Checks event texts looked up by code and language in catalogue files, and event times turned
 * into strings. A code leads to a section and then to an entry, whose placeholders take the
 * caller's arguments. Lookups are remembered, so the order in which a test writes, asks for and
 * removes a catalogue decides what it proves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/owners.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/core/eventtext.h"

using velm::test::remove_path;
using velm::test::syslog_contains;
using velm::test::write_file;

namespace {

constexpr char kEnu[] = "/usr/velm/velmsdk/texts/enu/events";

constexpr char kCatalogue[] =
    "[11100000]\n"
    "11100001=Volume @1 on disk @2 is @3\n"
    "11100002=\"Twice @1@1@1, @@1, @5, mail@4\"\n"
    "11100003=\n"
    "[22200000]\n"
    "22200005=Other family\n";

// The text as a string; "(null)" for no text.
std::string text(uint32_t code, const char *lang, const char *a1 = "", const char *a2 = "",
                 const char *a3 = "", const char *a4 = "") {
    // The owner keeps the returned block alive while its text is copied into the string.
    velm::MallocOwner<char> p(VELMEventTextGet(code, lang, a1, a2, a3, a4));
    return p ? std::string(p.get()) : "(null)";
}

}  // namespace

TEST(EventText, PutsTheNonEmptyArgumentsIn) {
    write_file(kEnu, kCatalogue);
    // An empty or null argument leaves its placeholder standing, as @2 in the second row. In the
    // third, three @1 give twelve x, "@@1" keeps its first sign, and @5 is no placeholder.
    struct Case {
        uint32_t code;
        const char *a1, *a2, *a3, *a4;
        const char *want;
    } cases[] = {
        {0x11100001, "3", "volume1", "", "", "Volume 3 on disk volume1 is @3"},
        {0x11100001, "3", "", nullptr, "", "Volume 3 on disk @2 is @3"},
        {0x11100002, "xxxx", "", "", "me", "Twice xxxxxxxxxxxx, @xxxx, @5, mailme"},
        {0x22200005, "", "", "", "", "Other family"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(text(c.code, "enu", c.a1, c.a2, c.a3, c.a4), c.want);
    }
}

TEST(EventText, MissesGiveNullAndAreRemembered) {
    write_file(kEnu, kCatalogue);
    EXPECT_EQ(text(0x11100009, "enu"), "(null)");
    EXPECT_TRUE(syslog_contains("event 11100009 not found in 11100000"));
    EXPECT_EQ(text(0x11100003, "enu"), "(null)");  // an empty text
    // With the file gone, a second miss that logs no missing section shows the file was not
    // searched again.
    remove_path(kEnu);
    EXPECT_EQ(text(0x11100009, "enu"), "(null)");
    EXPECT_FALSE(syslog_contains("section 11100000 not found"));  // answered from the cache
    // This code was not asked for before the removal, so the first lookup must have kept more than
    // its own entry.
    EXPECT_EQ(text(0x11100001, "enu", "1", "2", "3"), "Volume 1 on disk 2 is 3");
}

TEST(EventText, MissingCatalogueOrSection) {
    EXPECT_EQ(text(0x11100001, "fre"), "(null)");
    EXPECT_TRUE(syslog_contains("section 11100000 not found in /usr/velm/velmsdk/texts/fre/events"));
    write_file(kEnu, kCatalogue);
    EXPECT_EQ(text(0x33300001, "enu"), "(null)");
    EXPECT_TRUE(syslog_contains("section 33300000 not found in /usr/velm/velmsdk/texts/enu/events"));
}

TEST(EventText, CachedByCodeWhateverTheLanguage) {
    write_file(kEnu, kCatalogue);
    write_file("/usr/velm/velmsdk/texts/ger/events", "[22200000]\n22200005=Andere Familie\n");
    EXPECT_EQ(text(0x22200005, "enu"), "Other family");
    EXPECT_EQ(text(0x22200005, "ger"), "Other family");
}

TEST(EventText, LanguageMustBeAPlainName) {
    // The first name climbs from the texts folder to the root and so reaches this file, which
    // holds the wanted entry. Null must therefore come from the name check, not from a missing
    // file.
    write_file("/etc/events", kCatalogue);
    for (const char *lang : {"../../../../etc", "..", "", "a/b", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(lang ? lang : "(null)");
        VLIBCErrSetCode(0);
        EXPECT_EQ(text(0x11100001, lang), "(null)");
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(text(0x11100001, std::string(120, 'l').c_str()), "(null)");
}

TEST(EventTime, FormatsLocalTime) {
    // The expected strings are in UTC while the call formats local time, so the zone is fixed
    // first.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_STREQ(VELMEventTimeStrGet(0), "1970/01/01 00:00:00");
    char *first = VELMEventTimeStrGet(1700000000);
    EXPECT_STREQ(first, "2023/11/14 22:13:20");
    // A second call overwrites what the first pointer shows, so a caller must copy the text before
    // asking again.
    EXPECT_EQ(VELMEventTimeStrGet(86400), first);  // one shared buffer
    EXPECT_STREQ(first, "1970/01/02 00:00:00");
}
