// Sectioned files: every listed section can be read, its values agree with
// the one-value reader, and setting a value in one section or removing it
// leaves the other sections as they were.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "velm/core/file.h"

using namespace velm::fuzz;

namespace {

constexpr int kMaxSections = 8;
constexpr int kMaxKeys = 8;
constexpr const char *kName = "section";

using Pairs = std::map<std::string, std::string>;

Pairs read_section(const char *path, const char *section) {
    HashOwner hash;
    int count = VLIBCFileGetSection(path, section, hash.addr());
    if (count < 0) fail(kName, "section read failed");
    ListOwner keys;
    if (VLIBCSzHashEnumKey(hash.get(), keys.addr()) != count) fail(kName, "count differs from the pairs read");
    Pairs pairs;
    for (int i = 0; i < count; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        pairs[key] = VLIBCSzHashGetValue(hash.get(), key);
    }
    return pairs;
}

std::vector<std::string> list_sections(const char *path, bool &ok) {
    ListOwner list;
    int count = VLIBCFileEnumSection(path, list.addr());
    ok = count >= 0;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(VLIBCSzListGet(list.get(), i));
    return names;
}

void check_values(const char *path, const std::string &section, const Pairs &pairs) {
    int n = 0;
    for (const auto &[key, value] : pairs) {
        if (++n > kMaxKeys) break;
        char buf[4] = {};
        if (VLIBCFileGetSectionValue(path, section.c_str(), key.c_str(), buf, sizeof buf) != 0)
            fail(kName, "value of a read pair not found");
        if (value.compare(0, sizeof buf - 1, buf) != 0) fail(kName, "value differs from the section read");
    }
}

// Commented pairs of a removed section stay in the file and join the section
// before it, so they are left out when other sections are compared.
Pairs without_comments(Pairs pairs) {
    std::erase_if(pairs, [](const auto &pair) { return pair.first[0] == '#' || pair.first[0] == ';'; });
    return pairs;
}

bool writable_name(std::string_view name) {
    return !name.empty() && one_line(name) && name.find(']') == std::string_view::npos;
}

}  // namespace

int velm_fuzz_section(const uint8_t *data, size_t size) {
    ScratchFile file(data, size);
    const char *path = file.path();

    const bool has_nul = std::memchr(data, 0, size) != nullptr;
    bool ok = false;
    std::vector<std::string> names = list_sections(path, ok);
    if (!ok) return 0;  // a header too long to list
    const std::vector<std::string> all = names;
    if (names.size() > kMaxSections) names.resize(kMaxSections);
    std::map<std::string, Pairs> sections;
    for (const auto &name : names) {
        Pairs pairs = read_section(path, name.c_str());
        check_values(path, name, pairs);
        sections.emplace(name, std::move(pairs));
    }

    for (const auto &name : names) {
        if (!writable_name(name)) continue;
        int result = VLIBCFileSetSectionValue(path, name.c_str(), "velm_fuzz_key", "fuzz value", "%s=%s\n");
        // Writers refuse a CR or LF, also one already inside a value of the file,
        // and a key that would be written as a line starting like a header.
        const Pairs &pairs = sections[name];
        bool rewritable = true;
        for (const auto &[key, value] : pairs)
            rewritable = rewritable && one_line(key) && one_line(value) && !key.starts_with('[');
        if (pairs.empty() ? result != -1 : rewritable && result != 0) fail(kName, "set value result");
        if (result == 0) {
            char buf[32] = {};
            if (VLIBCFileGetSectionValue(path, name.c_str(), "velm_fuzz_key", buf, sizeof buf) != 0 ||
                std::strcmp(buf, "fuzz value") != 0)
                fail(kName, "set value not read back");
        }
        // (A NUL byte cuts a header for the matcher but not for the listing,
        // and the rewrite puts the cut header back whole.)
        if (!has_nul && (list_sections(path, ok) != all || !ok)) fail(kName, "set changed the list of sections");
        for (const auto &[other, pairs] : sections) {
            if (other != name && read_section(path, other.c_str()) != pairs) fail(kName, "set changed another section");
        }

        if (VLIBCFileRemoveSection(path, name.c_str()) != 1) fail(kName, "listed section not removed");
        for (const auto &left : list_sections(path, ok)) {
            if (left == name) fail(kName, "removed section still listed");
        }
        for (const auto &[other, pairs] : sections) {
            if (other != name && without_comments(read_section(path, other.c_str())) != without_comments(pairs))
                fail(kName, "remove changed another section");
        }
        break;
    }
    return 0;
}
