// The byte scrambler shared by the password scrambler and the database
// records: a permutation, a pairing and the inverse permutation, with two
// position counters, so that the same call undoes itself.
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

#include "common/diag.h"
#include "core/internal_proc.h"
#include "velm/core/file.h"

namespace velm::scramble {
namespace {

// splitmix64: a small, well-mixed generator; the key only seeds it.
class Mixer {
public:
    explicit Mixer(std::string_view key) {
        uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the key
        for (unsigned char c : key) {
            h = (h ^ c) * 0x100000001b3ULL;
        }
        state_ = h;
    }
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

void shuffle(uint8_t (&values)[256], Mixer &mixer) {
    std::iota(std::begin(values), std::end(values), 0);
    for (int i = 255; i > 0; --i) {
        std::swap(values[i], values[mixer.next() % static_cast<uint64_t>(i + 1)]);
    }
}

}  // namespace

void build_tables(std::string_view key, Tables &tables) {
    Mixer mixer(key);
    shuffle(tables.perm, mixer);
    for (int i = 0; i < 256; ++i) {
        tables.inv[tables.perm[i]] = static_cast<uint8_t>(i);
    }
    uint8_t order[256];
    shuffle(order, mixer);
    for (int i = 0; i < 256; i += 2) {
        tables.pair[order[i]] = order[i + 1];
        tables.pair[order[i + 1]] = order[i];
    }
}

void transform(const Tables &tables, const uint8_t *in, size_t n, uint8_t *out) {
    unsigned first = 0;   // advances per byte, wraps from 255 to 0
    unsigned second = 0;  // advances each time the first wraps
    for (size_t i = 0; i < n; ++i) {
        unsigned v = tables.perm[(in[i] + first) & 0xff];
        v = (tables.pair[(v + second) & 0xff] - second) & 0xff;
        out[i] = static_cast<uint8_t>(tables.inv[v] - first);
        if (++first == 256) {
            first = 0;
            second = (second + 1) & 0xff;
        }
    }
}

const std::string &key_setting(const char *name, std::string_view fallback) {
    // One slot per setting name; there are only the two scramblers.
    struct Slot {
        const char *name;
        std::string value;
    };
    static Slot slots[4];
    for (Slot &slot : slots) {
        if (slot.name == name) {
            return slot.value;
        }
    }
    const int code = VLIBCErrGet();
    const char *file = VLIBCErrGetFile();
    const int line = VLIBCErrGetLine();
    char value[256] = {};
    std::string key(fallback);
    if (VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", name, value, sizeof(value), 0) > 1) {
        key = value;
    }
    VLIBCErrSet(code, file, line);
    for (Slot &slot : slots) {
        if (slot.name == nullptr) {
            slot.name = name;
            slot.value = std::move(key);
            return slot.value;
        }
    }
    static std::string overflow;
    overflow = std::move(key);
    return overflow;
}

Tables &password_tables() {
    static Tables tables;
    return tables;
}

const Tables &record_tables() {
    static const Tables kTables = [] {
        Tables t;
        build_tables(key_setting("db_scrambler_key", "Hd3Ks8Pn1Zc6Y"), t);
        return t;
    }();
    return kTables;
}

}  // namespace velm::scramble
