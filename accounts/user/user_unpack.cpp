// Unpacking stored lines into records: each record is one heap block, the
// structure followed by its strings.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("user_unpack");

namespace {

// Exactly `count` fields split at ':', else VELMERR_FORMAT.
bool split_fields(const char *packed, size_t count, std::vector<std::string_view> &fields) {
    // The views point into packed, which must outlive them. "a::b" gives "a", "" and "b", and "a:"
    // gives two fields, the second one empty.
    std::string_view rest(packed);
    for (;;) {
        const size_t colon = rest.find(':');
        // At the last field colon is npos, and substr then takes all that is left.
        fields.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (fields.size() != count) {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        return false;
    }
    // Safe to index even for empty input, as the loop pushes at least one field. An empty first
    // field has its own error code, apart from a wrong count.
    if (fields[0].empty()) {
        VLIBC_ERR_SET(VELMERR_USER_UNPACK);
        return false;
    }
    return true;
}

// A decimal number of the field; an empty field takes the default when one
// is given.
bool parse_number(std::string_view field, long low, long long high, long long *value, const long *empty = nullptr) {
    // Without a default, an empty field goes on to the checks below and fails there.
    if (field.empty() && empty != nullptr) {
        *value = *empty;
        return true;
    }
    const std::string text(field);
    char *end = nullptr;
    // strtoll reports overflow through errno, which it does not clear on success; an old value
    // would make a good number fail.
    errno = 0;
    const long long number = text.empty() ? 0 : strtoll(text.c_str(), &end, 10);
    // The empty test must come first, because end is still null then. Text after the digits is
    // refused, so "12x" fails.
    if (text.empty() || *end != '\0' || errno != 0 || number < low || number > high) {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        return false;
    }
    *value = number;
    return true;
}

// One block of the record and room for the strings; each field is copied
// behind the record and its pointer stored.
template <class Record>
class BlockBuilder {
public:
    explicit BlockBuilder(const std::vector<std::string_view> &fields) {
        size_t size = sizeof(Record);
        // Counts each field with its NUL, including the numeric ones that are not copied, so the
        // block has room as long as no field is copied twice.
        for (const auto &f : fields) size += f.size() + 1;
        record_ = static_cast<Record *>(calloc(1, size));
        if (record_ == nullptr) VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        // The strings start right behind the structure. After a failed calloc this pointer is of
        // no use, so callers test get() before they copy.
        next_ = reinterpret_cast<char *>(record_ + 1);
    }
    ~BlockBuilder() { free(record_); }
    Record *get() const { return record_; }
    // Does no bounds check: it relies on the constructor's count, so pass only fields from that
    // same vector.
    char *copy(std::string_view field) {
        char *out = next_;
        memcpy(out, field.data(), field.size());
        out[field.size()] = '\0';
        next_ += field.size() + 1;
        return out;
    }
    // Gives the block to the caller and clears record_, so that the destructor frees nothing. On
    // an early return without this call, the destructor frees the block.
    Record *release() {
        Record *record = record_;
        record_ = nullptr;
        return record;
    }

private:
    Record *record_;
    char *next_;
};

}  // namespace

// Turns a seven-field passwd line into a record, or returns null on a format error or lack of
// memory. The strings lie in the same block, so one free releases everything.
VELM_USER *VELMUserUnpack(const char *szPacked) {
    VLIBC_ARG_NONNULL(szPacked, nullptr);
    std::vector<std::string_view> f;
    long long uid = 0;
    long long gid = 0;
    // The split has to come first: its failure skips the reads of f[2] and f[3]. An id of -1 is
    // let through, and the cast below makes it the highest value of the unsigned type, 4294967295
    // for 32 bits.
    if (!split_fields(szPacked, 7, f) || !parse_number(f[2], -1, UINT_MAX, &uid) ||
        !parse_number(f[3], -1, UINT_MAX, &gid)) {
        return nullptr;
    }
    BlockBuilder<VELM_USER> block(f);
    VELM_USER *user = block.get();
    if (user == nullptr) return nullptr;
    user->szName = block.copy(f[0]);
    user->szPassword = block.copy(f[1]);
    user->uid = static_cast<uid_t>(uid);
    user->gid = static_cast<gid_t>(gid);
    user->szComment = block.copy(f[4]);
    user->szHome = block.copy(f[5]);
    user->szShell = block.copy(f[6]);
    return block.release();
}

// Turns a nine-field shadow line into a record: name, password and seven numbers, where f[2] to
// f[8] become n[0] to n[6].
VELM_USER_SHADOW *VELMUserUnpackShadow(const char *szPacked) {
    VLIBC_ARG_NONNULL(szPacked, nullptr);
    std::vector<std::string_view> f;
    if (!split_fields(szPacked, 9, f)) return nullptr;
    // Empty numbers: last change 1, minimum 0, maximum 99999, warning 0,
    // inactivity 0, expiry -1, reserved 0.
    static constexpr long kEmpty[7] = {1, 0, 99999, 0, 0, -1, 0};
    long long n[7] = {};
    for (int i = 0; i < 7; ++i) {
        // Entries 0 and 6 end up in unsigned members, so negative numbers are refused for them;
        // the others may be negative.
        const long low = (i == 0 || i == 6) ? 0 : LONG_MIN;
        if (!parse_number(f[static_cast<size_t>(i) + 2], low, LONG_MAX, &n[i], &kEmpty[i])) return nullptr;
    }
    BlockBuilder<VELM_USER_SHADOW> block(f);
    VELM_USER_SHADOW *shadow = block.get();
    if (shadow == nullptr) return nullptr;
    shadow->szName = block.copy(f[0]);
    shadow->szPassword = block.copy(f[1]);
    shadow->ulLastChange = static_cast<unsigned long>(n[0]);
    shadow->lMin = static_cast<long>(n[1]);
    shadow->lMax = static_cast<long>(n[2]);
    shadow->lWarn = static_cast<long>(n[3]);
    shadow->lInactive = static_cast<long>(n[4]);
    shadow->lExpire = static_cast<long>(n[5]);
    shadow->ulReserved = static_cast<unsigned long>(n[6]);
    return block.release();
}

// Unlike the numbers of a shadow line, the second field has no default here, so an empty one makes
// the whole line fail.
VELM_USER_SEVEN_FIELDS *VELMUserUnpackSevenFields(const char *szPacked) {
    VLIBC_ARG_NONNULL(szPacked, nullptr);
    std::vector<std::string_view> f;
    long long second = 0;
    if (!split_fields(szPacked, 7, f) || !parse_number(f[1], LONG_MIN, LONG_MAX, &second)) return nullptr;
    BlockBuilder<VELM_USER_SEVEN_FIELDS> block(f);
    VELM_USER_SEVEN_FIELDS *record = block.get();
    if (record == nullptr) return nullptr;
    record->szFirst = block.copy(f[0]);
    record->lSecond = static_cast<long>(second);
    // Stores f[2] to f[5]; f[6] must be present for the count but is not copied.
    for (size_t i = 0; i < 4; ++i) record->rgszField[i] = block.copy(f[i + 2]);
    return block.release();
}
