// Key/value files: readers agree with each other, and a set or removal of one
// key reads back as written and leaves every other key's value alone.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "velm/core/file.h"

using namespace velm::fuzz;

namespace {

constexpr int kMaxKeys = 16;
constexpr const char *kName = "keyvalue";

// The value of a key through the size query and the copy, which must agree;
// nullopt when absent.
std::optional<std::string> read_value(const char *path, const char *key, int flags) {
    int need = VLIBCFileGetKeyValue(path, key, nullptr, 0, flags);
    if (need < 0) fail(kName, "size query failed on a readable file");
    if (need == 0) return std::nullopt;
    std::string buf(static_cast<size_t>(need), '\x7f');
    if (VLIBCFileGetKeyValue(path, key, buf.data(), need, flags) != need) fail(kName, "copy length differs from size query");
    if (buf.back() != '\0') fail(kName, "value not terminated");
    if (need > 1) {
        std::string small(static_cast<size_t>(need - 1), '\x7f');
        if (VLIBCFileGetKeyValue(path, key, small.data(), need - 1, flags) != -1)
            fail(kName, "a buffer one byte short was accepted");
    }
    buf.pop_back();
    return buf;
}

// A key that a writer can put on a line which reads back as that key.
// (A NUL byte in a file line cuts the key the bulk reader hands out, which can
// leave blanks or a quote pair at its ends.)
bool writable_key(std::string_view key) {
    constexpr std::string_view blanks = "\t\n\r ";
    return !key.empty() && key.front() != '#' && key.front() != ';' && one_line(key) &&
           key.find('=') == std::string_view::npos && blanks.find(key.front()) == std::string_view::npos &&
           blanks.find(key.back()) == std::string_view::npos &&
           !(key.size() >= 2 && key.front() == '"' && key.back() == '"');
}

std::map<std::string, std::optional<std::string>> values_of(const char *path,
                                                            const std::vector<std::string> &keys) {
    std::map<std::string, std::optional<std::string>> values;
    for (const auto &key : keys) values[key] = read_value(path, key.c_str(), 0);
    return values;
}

void expect_others_unchanged(const std::map<std::string, std::optional<std::string>> &before,
                             const std::map<std::string, std::optional<std::string>> &after,
                             const std::string &changed, const char *what) {
    for (const auto &[key, value] : before) {
        if (key != changed && after.at(key) != value) fail(kName, what);
    }
}

void round_trip(const char *path, const std::vector<std::string> &keys, const std::string &key,
                const char *value, const char *format) {
    auto before = values_of(path, keys);
    if (VLIBCFileSetKeyValue(path, key.c_str(), value, format) != 1) fail(kName, "set failed");
    if (read_value(path, key.c_str(), 0) != std::optional<std::string>(value)) fail(kName, "set value not read back");
    if (read_value(path, key.c_str(), VLIBC_KEYVALUE_LAST) != std::optional<std::string>(value))
        fail(kName, "set left another line of the key");
    expect_others_unchanged(before, values_of(path, keys), key, "set changed another key");

    if (VLIBCFileRemoveKey(path, key.c_str()) != 1) fail(kName, "remove after set did not remove one line");
    if (read_value(path, key.c_str(), 0)) fail(kName, "removed key still read");
    expect_others_unchanged(before, values_of(path, keys), key, "remove changed another key");
}

}  // namespace

int velm_fuzz_keyvalue(const uint8_t *data, size_t size) {
    ScratchFile file(data, size);
    const char *path = file.path();

    HashOwner hash;
    if (VLIBCFileGetKeys(path, nullptr, hash.addr(), "=") < 0) fail(kName, "bulk read failed");
    ListOwner names;
    int count = VLIBCSzHashEnumKey(hash.get(), names.addr());
    if (count < 0) fail(kName, "key enumeration failed");

    std::vector<std::string> keys;
    for (int i = 0; i < count && i < kMaxKeys; ++i) keys.emplace_back(VLIBCSzListGet(names.get(), i));
    for (const auto &key : keys) {
        auto first = read_value(path, key.c_str(), 0);
        read_value(path, key.c_str(), VLIBC_KEYVALUE_LAST);
        // The yes/no check reads into a 512-byte buffer: longer values fail it.
        if (first && first->size() < 512 && first->find('\0') == std::string::npos &&
            VLIBCFileCheckKeyValue(path, key.c_str(), first->c_str(), -7) != 1)
            fail(kName, "check disagrees with the value read");
    }

    // An existing key with the settings format (any one-line value reads back
    // through its quotes), then a new one with the default format.
    for (const auto &key : keys) {
        if (!writable_key(key)) continue;
        round_trip(path, keys, key, " \"quoted\" = value ", VLIBC_KEYVALUE_QUOTED_FORMAT);
        break;
    }
    round_trip(path, keys, "velm_fuzz_new_key", "new value", nullptr);
    return 0;
}
