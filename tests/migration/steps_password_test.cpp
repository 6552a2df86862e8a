// The two password steps over many passwords, those whose scrambled bytes
// hold a 0 byte among them: the older form becomes the current one once, and
// the current form is left byte for byte by any number of runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../migration/updater_lib/step_helpers.h"
#include "sandbox.h"
#include "velm/core/base64.h"
#include "velm/core/file.h"
#include "velm/migration.h"

using namespace velm::test;

namespace {

constexpr char kMarkers[] = "/usr/velm/etc/.migrated";

std::string scramble(const std::string &plain) {
    std::string out(plain.size(), '\0');
    int cb = static_cast<int>(out.size());
    EXPECT_EQ(VELMBufCrypt(plain.data(), static_cast<int>(plain.size()), out.data(), &cb), 0);
    return out;
}

// As a former build stored it: base64 of the scrambled bytes up to their
// first 0 byte (that byte included unless it starts a group of three).
std::string older_form(const std::string &plain) {
    const std::string scrambled = scramble(plain);
    return VELMEncodingBase64EncodeStr(scrambled.c_str(), static_cast<int>(std::strlen(scrambled.c_str())) + 1);
}

std::string current_form(const std::string &plain) {
    char text[4096] = "";
    EXPECT_NE(VLIBCryptSzEncrypt(plain.c_str(), text, sizeof text), nullptr);
    return text;
}

std::string decrypt(const std::string &text) {
    char plain[4096] = "";
    return VLIBCryptSzDecrypt(text.c_str(), plain, sizeof plain) ? plain : "<undecodable>";
}

struct PasswordStep {
    const char *name;
    int (*step)();
    const char *file;
    std::string (*layout)(const std::string &text);
    std::string (*stored)();
};

const PasswordStep kSteps[] = {
    {"UpdateEventPassCrypt", UpdateEventPassCrypt, "/etc/velminfo.conf",
     [](const std::string &text) { return "x=\"1\"\neventpasscrypted=\"" + text + "\"\n"; },
     [] {
         char text[4096] = "";
         return VLIBCFileGetKeyValue("/etc/velminfo.conf", "eventpasscrypted", text, sizeof text, 0) > 0
                    ? std::string(text)
                    : "<unreadable>";
     }},
    {"UpdateSmsPasswdCrypt", UpdateSmsPasswdCrypt, "/usr/velm/etc/velmsms.conf",
     [](const std::string &text) { return "[velmsms]\n\tserver=\"clickatell\"\n\tpasswd=\"" + text + "\"\n"; },
     [] {
         char text[4096] = "";
         return VLIBCFileGetSectionValue("/usr/velm/etc/velmsms.conf", "velmsms", "passwd", text, sizeof text) == 0
                    ? std::string(text)
                    : "<unreadable>";
     }},
};

// Passwords of 1 to 24 bytes, printable and 8-bit, from a fixed generator,
// the one a review saw cut ("Mai2pass" became "Mai"), and some that end in a
// byte scrambled to 0.
std::vector<std::string> passwords(size_t count) {
    std::vector<std::string> list;
    uint32_t state = 42;
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
    while (list.size() < count) {
        std::string p(1 + next() % 24, ' ');
        for (char &c : p) {
            c = static_cast<char>(next() % 8 == 0 ? 0x80 + next() % 0x80 : 0x21 + next() % 0x5e);
            if (c == '"' || c == '\\') c = '+';  // kept apart from the quoting of the file
        }
        list.push_back(p);
    }
    list.push_back("Mai2pass");
    // The scrambler works byte by byte: a last byte is chosen to scramble
    // to 0, so that the table holds texts the older form could have written
    // too (a single 0 byte at the end of a length that is no multiple of
    // three plus one), which only the step's marker tells apart.
    for (size_t length : {2, 3, 5, 6, 8, 9, 11, 12}) {
        std::string p = std::string("Kx7-pQ2!zR9#").substr(0, length - 1);
        for (int c = 1; c < 256; ++c) {
            p.resize(length - 1);
            p.push_back(static_cast<char>(c));
            std::string out(p.size(), '\0');
            int cb = static_cast<int>(out.size());
            if (VELMBufCrypt(p.data(), static_cast<int>(p.size()), out.data(), &cb) == 0 && out.back() == '\0' &&
                out.find('\0') == p.size() - 1) {
                list.push_back(p);
                break;
            }
        }
    }
    return list;
}

// The password a stored text in the older form holds: what precedes the
// first 0 byte of the scrambled form.
std::string stored_prefix(const std::string &plain) {
    const std::string scrambled = scramble(plain);
    return plain.substr(0, std::strlen(scrambled.c_str()));
}

// Runs the step `runs` times: every run succeeds, and the runs after the
// first change no byte.
void run_again_and_again(const PasswordStep &s, int runs) {
    ASSERT_EQ(s.step(), 0);
    const std::string after_first = read_file(s.file);
    for (int i = 1; i < runs; ++i) {
        ASSERT_EQ(s.step(), 0) << "run " << i + 1;
        ASSERT_EQ(read_file(s.file), after_first) << "run " << i + 1 << " changed the file";
    }
}

}  // namespace

TEST(PasswordSteps, OlderFormConvertedOnceAndCurrentFormLeftByteForByte) {
    const std::vector<std::string> list = passwords(400);
    int zero_inside = 0, zero_last = 0, cannot_tell = 0;
    for (const PasswordStep &s : kSteps) {
        for (const std::string &plain : list) {
            SCOPED_TRACE(std::string(s.name) + " password #" + std::to_string(&plain - list.data()));
            const std::string scrambled = scramble(plain);
            const size_t zero = scrambled.find('\0');
            if (s.step == kSteps[0].step && zero != std::string::npos) ++(zero + 1 == plain.size() ? zero_last : zero_inside);

            // An old system's text: converted by the first run, then left.
            remove_path(kMarkers);
            write_file(s.file, s.layout(older_form(plain)));
            run_again_and_again(s, 3);
            EXPECT_EQ(s.stored(), current_form(stored_prefix(plain)));

            // A password set since in the current form, on the system the
            // step converted: left by every later run.
            write_file(s.file, s.layout(current_form(plain)));
            run_again_and_again(s, 3);
            EXPECT_EQ(read_file(s.file), s.layout(current_form(plain)));
            EXPECT_EQ(decrypt(current_form(plain)), plain);

            // The current form on a system where the step never ran: the
            // content alone tells it, except for a text that the older form
            // could have written too (a single 0 byte at its end), which a
            // first run takes for the older form.
            const auto *bytes = reinterpret_cast<const unsigned char *>(scrambled.data());
            if (velm::migration::may_be_older_form(bytes, scrambled.size()) &&
                current_form(plain) != current_form(stored_prefix(plain))) {
                ++cannot_tell;
                continue;
            }
            remove_path(kMarkers);
            write_file(s.file, s.layout(current_form(plain)));
            run_again_and_again(s, 3);
            EXPECT_EQ(read_file(s.file), s.layout(current_form(plain)));
        }
    }
    RecordProperty("zero_inside", zero_inside);
    RecordProperty("zero_last", zero_last);
    RecordProperty("cannot_tell", cannot_tell);
    // The table reaches the cases that matter.
    EXPECT_GE(zero_inside, 5);
    EXPECT_GE(zero_last, 1);
    EXPECT_GE(cannot_tell, 8);
    const std::string mai = scramble("Mai2pass");
    EXPECT_NE(mai.find('\0'), std::string::npos) << "the review's example holds a 0 byte";
    for (const auto &line : syslog_lines()) EXPECT_EQ(line.text.find("Mai2pass"), std::string::npos) << line.text;
}

// From the plain text of a system older still, through both steps: the
// whole password, also where the older form would have cut it.
TEST(PasswordSteps, PlainEventPasswordReachesTheCurrentFormWhole) {
    int zero = 0;
    bool ran_before = false;
    for (const std::string &plain : passwords(300)) {
        SCOPED_TRACE(plain);
        if (scramble(plain).find('\0') != std::string::npos) ++zero;
        remove_path(kMarkers);
        // Half of the systems ran the steps before with no password at all.
        if ((ran_before = !ran_before)) {
            write_file("/etc/velminfo.conf", "x=\"1\"\n");
            ASSERT_EQ(UpdateEventPassToCrypted(), 0);
            ASSERT_EQ(UpdateEventPassCrypt(), 0);
        }
        write_file("/etc/velminfo.conf", "eventpass=\"" + plain + "\"\n");
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(UpdateEventPassToCrypted(), 0);
            ASSERT_EQ(UpdateEventPassCrypt(), 0);
        }
        char stored[4096] = "";
        ASSERT_GT(VLIBCFileGetKeyValue("/etc/velminfo.conf", "eventpasscrypted", stored, sizeof stored, 0), 0);
        EXPECT_EQ(decrypt(stored), plain);
    }
    EXPECT_GE(zero, 5);
}

// A file the step cannot read is said so and left; no file is nothing to
// convert.
TEST(PasswordSteps, UnreadableFileLeftAndMissingFileNothingToConvert) {
    for (const PasswordStep &s : kSteps) {
        SCOPED_TRACE(s.name);
        remove_path(kMarkers);
        remove_path(s.file);
        make_dir(s.file);
        EXPECT_EQ(s.step(), -1);
        EXPECT_FALSE(exists(std::string(kMarkers) + "/" + s.name));
        remove_path(s.file);
        EXPECT_EQ(s.step(), 0);
        EXPECT_TRUE(exists(std::string(kMarkers) + "/" + s.name));
        EXPECT_FALSE(exists(s.file));
    }
    EXPECT_TRUE(syslog_contains("is not a regular file, left as it is"));
}

// A folder or link at the step's marker name is never seen as done: a
// password set since in the current form, which the older form could have
// written too, would lose a byte on every run. The step says so and leaves
// it.
TEST(PasswordSteps, OddMarkerLeavesACurrentPasswordWhole) {
    int ambiguous = 0;
    for (const PasswordStep &s : kSteps) {
        for (const std::string &plain : passwords(0)) {
            const std::string scrambled = scramble(plain);
            if (!velm::migration::may_be_older_form(reinterpret_cast<const unsigned char *>(scrambled.data()),
                                                    scrambled.size()) ||
                current_form(plain) == current_form(stored_prefix(plain)))
                continue;
            ++ambiguous;
            for (bool folder : {true, false}) {
                SCOPED_TRACE(std::string(s.name) + " " + plain + (folder ? " folder" : " link"));
                remove_path(kMarkers);
                make_dir(kMarkers);
                const std::string marker = std::string(kMarkers) + "/" + s.name;
                if (folder) {
                    make_dir(marker);
                } else {
                    ASSERT_EQ(symlink("/usr/velm/etc/elsewhere", marker.c_str()), 0);
                }
                write_file(s.file, s.layout(current_form(plain)));
                for (int run = 0; run < 3; ++run) EXPECT_EQ(s.step(), -1);
                EXPECT_EQ(read_file(s.file), s.layout(current_form(plain)));
            }
        }
    }
    EXPECT_GE(ambiguous, 8);
}

// The two event password steps in either order, on a system whose steps
// ran before with no password (markers present) or never ran, then the
// table's order twice: the whole password reads back.
TEST(PasswordSteps, EventStepsInEitherOrderKeepTheWholePassword) {
    int (*const to_older)() = UpdateEventPassToCrypted;
    int (*const to_current)() = UpdateEventPassCrypt;
    for (const std::string &plain : passwords(40)) {
        for (bool markers : {false, true}) {
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(plain + (markers ? " markers" : " no markers") + (reversed ? " reversed" : ""));
                remove_path(kMarkers);
                if (markers) {
                    write_file("/etc/velminfo.conf", "x=\"1\"\n");
                    ASSERT_EQ(to_older(), 0);
                    ASSERT_EQ(to_current(), 0);
                    ASSERT_EQ(UpdateSmsPasswdCrypt(), 0);
                }
                write_file("/etc/velminfo.conf", "eventpass=\"" + plain + "\"\n");
                ASSERT_EQ((reversed ? to_current : to_older)(), 0);
                ASSERT_EQ((reversed ? to_older : to_current)(), 0);
                for (int run = 0; run < 2; ++run) {
                    ASSERT_EQ(to_older(), 0);
                    ASSERT_EQ(to_current(), 0);
                }
                char stored[4096] = "";
                ASSERT_GT(VLIBCFileGetKeyValue("/etc/velminfo.conf", "eventpasscrypted", stored, sizeof stored, 0), 0);
                EXPECT_EQ(decrypt(stored), plain);
            }
        }
    }
}

// An older build put back over the current one writes the older form again
// while the markers stay: the current-form step, marked done, leaves it,
// and a password whose older form ends in its 0 byte reads back with a byte
// too many. Open: the content cannot tell the two forms apart, and the
// marker does not know of the downgrade.
TEST(PasswordSteps, DISABLED_OlderFormWrittenAgainAfterADowngradeReadsBackWhole) {
    for (const PasswordStep &s : kSteps) {
        for (const std::string &plain : passwords(40)) {
            SCOPED_TRACE(std::string(s.name) + " " + plain);
            remove_path(kMarkers);
            write_file(s.file, s.layout(current_form(plain)));
            ASSERT_EQ(s.step(), 0);
            write_file(s.file, s.layout(older_form(plain)));  // the older build's own write
            ASSERT_EQ(s.step(), 0);
            EXPECT_EQ(decrypt(s.stored()), stored_prefix(plain));
        }
    }
}

// Files as odd systems keep them: CRLF line ends, the key twice, blanks
// around the section name, no final line feed. The first copy is the one
// every reader takes: converted once, and left by later runs.
TEST(PasswordSteps, OddLayoutsConvertedOnce) {
    struct Layout {
        const char *name;
        int (*step)();
        const char *file;
        std::string (*text)(const std::string &stored);
        std::string (*read)();
    };
    auto event = [] {
        char text[4096] = "";
        return VLIBCFileGetKeyValue("/etc/velminfo.conf", "eventpasscrypted", text, sizeof text, 0) > 0
                   ? std::string(text)
                   : "<unreadable>";
    };
    auto sms = [] {
        char text[4096] = "";
        return VLIBCFileGetSectionValue("/usr/velm/etc/velmsms.conf", "velmsms", "passwd", text, sizeof text) == 0
                   ? std::string(text)
                   : "<unreadable>";
    };
    const Layout layouts[] = {
        {"event CRLF", UpdateEventPassCrypt, "/etc/velminfo.conf",
         [](const std::string &t) { return "x=\"1\"\r\neventpasscrypted=\"" + t + "\"\r\n"; }, event},
        {"event no final line feed", UpdateEventPassCrypt, "/etc/velminfo.conf",
         [](const std::string &t) { return "x=\"1\"\neventpasscrypted=\"" + t + "\""; }, event},
        {"event key twice", UpdateEventPassCrypt, "/etc/velminfo.conf",
         [](const std::string &t) { return "eventpasscrypted=\"" + t + "\"\neventpasscrypted=\"" + t + "\"\n"; },
         event},
        {"sms CRLF", UpdateSmsPasswdCrypt, "/usr/velm/etc/velmsms.conf",
         [](const std::string &t) { return "[velmsms]\r\n\tserver=\"x\"\r\n\tpasswd=\"" + t + "\"\r\n"; }, sms},
        {"sms key twice", UpdateSmsPasswdCrypt, "/usr/velm/etc/velmsms.conf",
         [](const std::string &t) { return "[velmsms]\n\tpasswd=\"" + t + "\"\n\tpasswd=\"" + t + "\"\n"; }, sms},
        {"sms section twice", UpdateSmsPasswdCrypt, "/usr/velm/etc/velmsms.conf",
         [](const std::string &t) { return "[velmsms]\n\tpasswd=\"" + t + "\"\n[velmsms]\n\tpasswd=\"" + t + "\"\n"; },
         sms},
    };
    for (const Layout &l : layouts) {
        for (const std::string &plain : passwords(30)) {
            SCOPED_TRACE(std::string(l.name) + " " + plain);
            remove_path(kMarkers);
            write_file(l.file, l.text(older_form(plain)));
            const PasswordStep step{l.name, l.step, l.file, nullptr, nullptr};
            run_again_and_again(step, 3);
            EXPECT_EQ(decrypt(l.read()), stored_prefix(plain));
        }
    }
}
