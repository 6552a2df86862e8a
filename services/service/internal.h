// Private helpers of the service port registry, the port-conflict test and
// the network-change restarts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_check.h"
#include "common/owners.h"
#include "velm/services/serviceconf.h"

namespace velm::service {

inline constexpr char kRouterTool[] = "/usr/velm/sbin/velmroutertool";
inline constexpr char kRouterRuleFile[] = "/etc/portforward/rule.conf";
inline constexpr char kSettingsFile[] = "/etc/velminfo.conf";
inline constexpr char kRcDir[] = "/usr/velm/etc/rc.d/";

// Blanks (tab, newline, carriage return, space) cut from both ends.
std::string_view trim(std::string_view text);
// Non-empty items of the text split at any of the separators, trimmed.
std::vector<std::string> split(std::string_view text, std::string_view separators);
std::string lower(std::string_view text);

// A registry service name: letters, digits, '-', '.' and '_'.
bool valid_section_name(std::string_view name);

// The key=value pairs of one section; nullopt when the file or section
// cannot be read. An empty map: the section is absent or has no keys.
std::optional<std::map<std::string, std::string>> section_pairs(const char *file, const char *section);
// Section names in file order; nullopt when unreadable.
std::optional<std::vector<std::string>> section_names(const char *file);

// Copies the text cut to the buffer's size.
template <size_t N>
void copy_text(char (&dst)[N], std::string_view src) {
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    src.copy(dst, n);
    dst[n] = '\0';
}

// One item of a port list: a port or a range with its ends as written.
struct PortItem {
    int first;
    int last;
};
// Parses "a", or "a<sep>b", each end a valid port; nullopt when the
// separator is the first or last character or a number is not a port.
// The ends come back ordered.
std::optional<PortItem> parse_port_item(std::string_view item, char sep);

struct PortRangeFree {
    void operator()(VLIB_PORT_RANGE *set) const { VLIBPortRangeFree(set); }
};
using PortRangeOwner = velm::Owner<VLIB_PORT_RANGE, PortRangeFree>;

}  // namespace velm::service
