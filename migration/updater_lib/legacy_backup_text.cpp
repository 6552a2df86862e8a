/*
 * Converts values of the old backup settings to the forms the new configuration uses: lists to
 * JSON arrays, quoted text to escaped text, dates to epoch seconds. Both list functions replace
 * the caller's string and let each_item call them back once per item. An item passes through
 * escape_quote first and append_json_string second; the latter adds the outer quotes and handles
 * control characters only, so the order must stay.
 */
#include <syslog.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/diag.h"
#include "legacy_backup.h"
#include "velm/core/str.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration::legacy {

namespace {

// The longest folder name the old files hold, decoded and escaped.
constexpr int kDecodedMax = 4095;
constexpr size_t kEscapedMax = 8190;

// One JSON string: the quote and backslash escaped as in the rest of the
// file, and control characters as \u00XX so the array stays valid JSON.
void append_json_string(std::string &out, std::string_view escaped) {
    out += '"';
    // The type has to be unsigned: as negative char values, UTF-8 bytes would fall below 0x20 and
    // be written as codes.
    for (const unsigned char c : escaped) {
        if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Splits at sep, passing every non-empty item to emit.
template <typename Emit>
bool each_item(std::string_view list, char sep, Emit emit) {
    // Empty items are dropped: with ':' as separator, "a::b:" gives a and b.
    while (!list.empty()) {
        const size_t end = list.find(sep);
        const std::string_view item = list.substr(0, end);
        if (!item.empty() && !emit(std::string(item))) return false;
        // npos + 1 wraps to 0, so without this break the last item would be passed on forever.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace

std::string escape_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool folder_list_to_json(std::string_view list, std::string &out) {
    out = "[";
    bool first = true;
    const bool ok = each_item(list, ':', [&](const std::string &item) {
        std::vector<char> decoded(kDecodedMax);
        if (VLIBCStrDecodeColon(item.c_str(), decoded.data(), kDecodedMax) < 0) {
            VELM_LOG(LOG_ERR, "VLIBCStrDecodeColon failed. [%s]", item.c_str());
            // A name that does not decode is left out, and true lets the folders after it go on.
            return true;
        }
        const std::string escaped = escape_quote(decoded.data());
        if (escaped.size() + 1 > kEscapedMax) {
            VELM_LOG(LOG_ERR, "Not enough memory.");
            return false;
        }
        if (!first) out += ',';
        // Cleared only when an item is really written, so a skipped first folder leaves no stray
        // comma.
        first = false;
        append_json_string(out, escaped);
        return true;
    });
    out += ']';
    return ok;
}

bool app_list_to_json(std::string_view list, std::string &out) {
    out = "[";
    bool first = true;
    each_item(list, ',', [&](const std::string &item) {
        // The photo applications were renamed.
        const std::string name = item == "brindova" ? "photo" : item == "blog" ? "photo_blog" : item;
        if (!first) out += ',';
        first = false;
        append_json_string(out, escape_quote(name));
        return true;
    });
    out += ']';
    return true;
}

}  // namespace velm::migration::legacy

extern "C" int UPDTStrEscapeQuote(const char *szSrc, char *szDst, size_t cbDst) {
    if (!szSrc || !szDst || szSrc == szDst) return -1;
    const std::string escaped = velm::migration::legacy::escape_quote(szSrc);
    // The NUL needs a byte as well: a"b becomes four characters and needs a buffer of five.
    if (escaped.size() + 1 > cbDst) return -1;
    std::memcpy(szDst, escaped.c_str(), escaped.size() + 1);
    return 0;
}

extern "C" int DateToEpochStr(const char *szDate, char *szBuf, int cbBuf) {
    if (!szDate || !szBuf || cbBuf <= 0) return -1;
    struct tm tm {};
    // %R reads hours and minutes; the seconds stay 0 from the cleared struct.
    const char *end = strptime(szDate, "%Y/%m/%d %R", &tm);
    if (!end) return -1;
    // -1 lets mktime work out whether daylight saving time applies on that date; 0 would claim
    // that it does not.
    tm.tm_isdst = -1;
    const time_t seconds = mktime(&tm);
    const int written = std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%" PRIu64,
                                      static_cast<uint64_t>(static_cast<int64_t>(seconds)));
    // snprintf returns the length it wanted to write, so a value equal to cbBuf already means the
    // last digit was cut.
    return written < 0 || written >= cbBuf ? -1 : 0;
}
