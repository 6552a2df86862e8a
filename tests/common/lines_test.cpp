#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/lines.h"
#include "sandbox.h"

using velm::test::write_file;

namespace {

std::vector<std::string> lines_of(const std::string &content, bool *failed = nullptr) {
    write_file("/tmp/lines", content);
    int fd = open("/tmp/lines", O_RDONLY | O_CLOEXEC);
    velm::TextLines reader(fd);
    std::vector<std::string> lines;
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
    if (failed) *failed = reader.failed();
    close(fd);
    return lines;
}

}  // namespace

// Lines come whole, newline kept, however the chunks they were read in cut
// them: a line longer than a chunk, a line across a chunk's end, NUL bytes
// inside, a last line without its newline.
TEST(TextLines, GivesEveryLineWholeWhereverAChunkEnds) {
    const std::string long_line = std::string(200000, 'x') + "\n";
    const std::string across = std::string(65530, 'a') + "\n" + "across the chunk\n";
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {"\n"}},
        {"one\ntwo\n", {"one\n", "two\n"}},
        {"one\nlast", {"one\n", "last"}},
        {std::string("nul\0inside\n", 11), {std::string("nul\0inside\n", 11)}},
        {"a\n" + long_line + "b", {"a\n", long_line, "b"}},
        {across, {std::string(65530, 'a') + "\n", "across the chunk\n"}},
        {"\r\nx\r\n", {"\r\n", "x\r\n"}},
    };
    for (const Case &c : cases) EXPECT_EQ(lines_of(c.content), c.lines) << c.content.substr(0, 20);
}

// A descriptor that cannot be read gives no line and says it failed.
TEST(TextLines, AReadErrorEndsTheLinesAndIsTold) {
    velm::TextLines reader(-1);
    std::string_view line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
    bool failed = true;
    EXPECT_EQ(lines_of("x\n", &failed).size(), 1u);
    EXPECT_FALSE(failed);
}
