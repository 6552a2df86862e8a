// Line operations: reading all lines gives the file back, the finder returns
// the line the match predicate picks, and the editors change exactly the
// lines they name.
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "velm/core/file.h"

using namespace velm::fuzz;

namespace {

// Each check holds the input in memory as a list of lines, makes a library call on a scratch copy
// and compares the two. Reading and finding leave that copy alone, so they run first; the editors
// then rewrite it step by step while the same edits are made to the list. Input with a NUL byte
// passes through the same kinds of call with hardly any result compared.
constexpr const char *kName = "lines";
// Longest item the line reader may hand out. A longer line has to arrive in several items, so the
// check joins them instead of comparing line by line.
constexpr size_t kMaxPiece = 1023;
constexpr int kFlagCases[] = {0, VLIBC_LINE_LAST, VLIBC_LINE_PREFIX, VLIBC_LINE_SUFFIX,
                              VLIBC_LINE_CASELESS | VLIBC_LINE_LAST};

// Each piece keeps its newline, so joining the pieces gives the text back exactly: "a\nb" becomes
// "a\n" and "b", "a\n" is one line, and empty text has none.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

std::string without_newline(const std::string &line) {
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

// A short pattern taken from the middle of the input.
std::string pattern_of(std::string_view text) {
    std::string pattern;
    // Takes up to three characters and stops at a newline or NUL, which no pattern could match
    // within one line. "abcdef" starts at index 3 and gives "def"; if nothing is collected, "="
    // stands in so the pattern is never empty.
    for (size_t i = text.size() / 2; i < text.size() && pattern.size() < 3; ++i) {
        if (text[i] == '\n' || text[i] == '\0') break;
        pattern += text[i];
    }
    return pattern.empty() ? "=" : pattern;
}

void check_read_lines(const char *path, std::string_view data) {
    ListOwner list;
    if (VLIBCFileReadLines(path, list.addr()) != 0) fail(kName, "read lines failed");
    std::string joined;
    for (int i = 0; i < list->nItem; ++i) {
        std::string_view item = VLIBCSzListGet(list.get(), i);
        if (item.size() > kMaxPiece) fail(kName, "piece longer than 1023 characters");
        joined += item;
    }
    if (joined != data) fail(kName, "lines read do not give the file back");
}

// Index of the line the finders must pick, or -1.
long expected_match(const std::vector<std::string> &lines, const std::string &pattern, int flags) {
    long found = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (VLIBCFileLineMatch(lines[i].c_str(), pattern.c_str(), flags) != 1) continue;
        found = static_cast<long>(i);
        // With the last-line flag the scan goes on, so a later match overwrites an earlier one;
        // otherwise the first match ends it.
        if (!(flags & VLIBC_LINE_LAST)) break;
    }
    return found;
}

void check_get_line(const char *path, const std::vector<std::string> &lines, const std::string &pattern,
                    int flags) {
    long index = expected_match(lines, pattern, flags);
    std::string want = index < 0 ? std::string() : without_newline(lines[static_cast<size_t>(index)]);
    // The finder's result counts the terminator: for the line "abc" it must return 4, and a buffer
    // of 3 must give -1. Without a match the buffer is one byte and the result must be 0.
    int cb = static_cast<int>(want.size()) + 1;
    std::string buf(static_cast<size_t>(cb), '\x7f');
    int result = VLIBCFileGetLine(path, pattern.c_str(), buf.data(), cb, flags);
    if (index < 0) {
        if (result != 0) fail(kName, "a line found where none matches");
        return;
    }
    if (result != cb || buf.compare(0, want.size(), want) != 0 || buf[want.size()] != '\0')
        fail(kName, "finder disagrees with the match predicate");
    // An empty matching line needs only the terminator, so there is no shorter non-empty buffer to
    // try.
    if (cb > 1 && VLIBCFileGetLine(path, pattern.c_str(), buf.data(), cb - 1, flags) != -1)
        fail(kName, "a buffer one byte short was accepted");
}

std::string join(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines) text += line;
    return text;
}

// The list is a private copy that receives every edit made to the file. The steps build on each
// other: the replace step relies on the tail line appended before it.
void check_editors(const char *path, std::vector<std::string> lines, const std::string &pattern) {
    // Replace the first matching line.
    long index = expected_match(lines, pattern, 0);
    int result = VLIBCFileSetLine(path, pattern.c_str(), "velm fuzz line", 0);
    if (result != (index < 0 ? 0 : 1)) fail(kName, "set line result");
    // The new line ends in a newline even where the replaced one was the last and had none.
    if (index >= 0) lines[static_cast<size_t>(index)] = "velm fuzz line\n";
    if (read_whole(path) != join(lines)) fail(kName, "set line changed more than the line");

    // Append at the end, after a newline when the last line lacks one.
    if (VLIBCFileAddLine(path, nullptr, "velm fuzz tail", VLIBC_LINE_AFTER) != 1) fail(kName, "append failed");
    // An empty file gets no extra newline, since there is no line to finish.
    if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
    lines.emplace_back("velm fuzz tail\n");
    if (read_whole(path) != join(lines)) fail(kName, "append changed the file wrongly");

    // Count, then replace every whole line equal to the tail.
    long equal = 0;
    for (auto &line : lines) {
        if (without_newline(line) != "velm fuzz tail") continue;
        // At least one, for the tail just appended, plus any equal lines that the input itself
        // held.
        ++equal;
        line = "velm fuzz other\n";
    }
    // A limit of 0 only counts. The second call, with -1, must report the same number, which fails
    // if the first had already replaced something.
    if (VLIBCFileReplaceLine(path, "velm fuzz tail", "velm fuzz other", 0) != equal) fail(kName, "replace count");
    if (VLIBCFileReplaceLine(path, "velm fuzz tail", "velm fuzz other", -1) != equal) fail(kName, "replace result");
    if (read_whole(path) != join(lines)) fail(kName, "replace changed the file wrongly");

    // Commenting is idempotent; uncommenting must not fail.
    if (VLIBCFileLineComment(path, pattern.c_str(), 0) < 0) fail(kName, "comment failed");
    if (VLIBCFileLineComment(path, pattern.c_str(), 0) != 0) fail(kName, "a line commented twice");
    if (VLIBCFileLineComment(path, pattern.c_str(), 1) < 0) fail(kName, "uncomment failed");
}

}  // namespace

int velm_fuzz_lines(const uint8_t *data, size_t size) {
    ScratchFile file(data, size);
    const char *path = file.path();
    std::string_view text(reinterpret_cast<const char *>(data), size);
    // The list and the line predicates take C strings: a NUL byte cuts a line
    // there, so only the crash-freedom of the calls is checked then.
    const bool exact = text.find('\0') == std::string_view::npos;

    if (exact) {
        check_read_lines(path, text);
    } else {
        ListOwner list;
        if (VLIBCFileReadLines(path, list.addr()) != 0) fail(kName, "read lines failed");
    }

    const std::string pattern = pattern_of(text);
    std::vector<std::string> lines = split_lines(text);
    for (int flags : kFlagCases) {
        if (exact) {
            check_get_line(path, lines, pattern, flags);
        } else {
            // The result is ignored here, because a line too long for this buffer may rightly be
            // refused.
            char buf[64];
            VLIBCFileGetLine(path, pattern.c_str(), buf, sizeof buf, flags);
        }
    }
    if (exact) {
        check_editors(path, lines, pattern);
    } else {
        VLIBCFileSetLine(path, pattern.c_str(), "velm fuzz line", 0);
        VLIBCFileAddLine(path, pattern.c_str(), "velm fuzz line", VLIBC_LINE_AFTER);
        VLIBCFileReplaceLine(path, "velm fuzz line", nullptr, -1);
        VLIBCFileLineComment(path, pattern.c_str(), 0);
    }
    return 0;
}
