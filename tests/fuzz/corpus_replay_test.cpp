// Replays every corpus file of the parser fuzz harnesses in the normal
// sanitized build: a harness aborts on a broken invariant, and the
// sanitizers stop on a memory or undefined-behaviour fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/targets.h"
#include "sandbox.h"

namespace {

// One parser entry point. The name is also the corpus folder under fuzz/ and the suffix of the
// test name, so it may hold only letters, digits and underscores.
struct Harness {
    const char *name;
    int (*target)(const uint8_t *, size_t);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Harness.
// Without it a parameter is printed as raw bytes.
void PrintTo(const Harness &h, std::ostream *os) { *os << h.name; }

class CorpusReplay : public testing::TestWithParam<Harness> {};

TEST_P(CorpusReplay, EveryCorpusFileHoldsTheInvariants) {
    const Harness &h = GetParam();
    const std::filesystem::path dir = velm::test::fixture(std::string("fuzz/") + h.name);
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        ASSERT_TRUE(in) << entry.path();
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The trace is attached to failed expectations only; an abort ends the process before it
        // is printed, hence the line on stderr as well.
        SCOPED_TRACE(entry.path().string());
        std::fprintf(stderr, "replaying %s\n", entry.path().c_str());  // names the file if it aborts
        EXPECT_EQ(h.target(reinterpret_cast<const uint8_t *>(data.data()), data.size()), 0);
        ++files;
    }
    // An empty folder would otherwise pass without having replayed anything.
    EXPECT_GE(files, 5) << "corpus missing or nearly empty: " << dir;
}

// A new harness needs a row here and a folder of its name with at least five regular files.
INSTANTIATE_TEST_SUITE_P(Parsers, CorpusReplay,
                         testing::Values(Harness{"keyvalue", velm_fuzz_keyvalue}, Harness{"section", velm_fuzz_section},
                                         Harness{"lines", velm_fuzz_lines}, Harness{"examine", velm_fuzz_examine},
                                         Harness{"sfdisk_listing", velm_fuzz_sfdisk_listing},
                                         Harness{"proc_status", velm_fuzz_proc_status},
                                         Harness{"version", velm_fuzz_version}, Harness{"fis", velm_fuzz_fis},
                                         Harness{"mounts", velm_fuzz_mounts}, Harness{"smart", velm_fuzz_smart},
                                         Harness{"lvm", velm_fuzz_lvm}, Harness{"space_map", velm_fuzz_space_map},
                                         Harness{"schedule", velm_fuzz_schedule}),
                         [](const testing::TestParamInfo<Harness> &info) { return std::string(info.param.name); });

}  // namespace
