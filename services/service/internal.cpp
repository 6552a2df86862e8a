/*
 * Turns configuration text and library containers into standard types that the service code can
 * rely on. Text passes through trim, which split and parse_port_item both build on, while the
 * section readers copy hashes and lists into maps and vectors before the owners of the library
 * objects go out of scope. An optional result tells a failed read or a malformed port apart from
 * an empty one.
 */
#include "internal.h"

#include <cctype>

#include "common/owners.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

namespace velm::service {

namespace {
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
}  // namespace

// The result is a view into the caller's text, so that text must outlive it. A text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string> split(std::string_view text, std::string_view separators) {
    std::vector<std::string> items;
    size_t start = 0;
    // The bound includes the end of the text, which gives an empty tail one last pass that the
    // empty test drops. With "," as separator, "a, ,b," gives "a" and "b".
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = trim(text.substr(start, end - start));
        if (!item.empty()) items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: tolower is undefined for a negative char, which bytes
    // above 127 can be.
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool valid_section_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

std::optional<std::map<std::string, std::string>> section_pairs(const char *file, const char *section) {
    SzHashOwner hash(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR));
    if (!hash || VLIBCFileGetSection(file, section, hash.addr()) < 0) return std::nullopt;
    SzListOwner keys(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!keys || VLIBCSzHashEnumKey(hash.get(), keys.addr()) < 0) return std::nullopt;
    // The map sorts by key, so the order of the lines in the file is lost.
    std::map<std::string, std::string> pairs;
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        const char *value = VLIBCSzHashGetValue(hash.get(), key);
        // A key without a value is kept with an empty string, since building a std::string from
        // null is undefined.
        pairs[key] = value ? value : "";
    }
    return pairs;
}

std::optional<std::vector<std::string>> section_names(const char *file) {
    SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list || VLIBCFileEnumSection(file, list.addr()) < 0) return std::nullopt;
    std::vector<std::string> names;
    for (int i = 0; i < list->nItem; ++i) names.emplace_back(VLIBCSzListGet(list.get(), i));
    return names;
}

std::optional<PortItem> parse_port_item(std::string_view item, char sep) {
    item = trim(item);
    size_t at = item.find(sep);
    // Refuses an open range such as "80-" or "-80" with '-' as separator; an item without a
    // separator passes.
    if (at == 0 || (at != std::string_view::npos && at + 1 == item.size())) return std::nullopt;
    std::string a(trim(item.substr(0, at)));
    // A single port serves as both ends, so "8080" becomes {8080, 8080}.
    std::string b = at == std::string_view::npos ? a : std::string(trim(item.substr(at + 1)));
    if (!VELMServiceConfIsPortValid(a.c_str()) || !VELMServiceConfIsPortValid(b.c_str())) return std::nullopt;
    // std::stoi throws on text that is not a number, so the two validity tests must stay ahead of
    // it. With '-' as separator, "200-100" comes out as {100, 200}.
    int first = std::stoi(a), last = std::stoi(b);
    if (first > last) std::swap(first, last);
    return PortItem{first, last};
}

}  // namespace velm::service
