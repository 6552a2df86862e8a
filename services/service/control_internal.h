// Private helpers of the init jobs and the service control.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velm/core/strlist.h"

namespace velm::svc {

using Names = std::vector<std::string>;

inline constexpr char kInitctl[] = "/sbin/initctl";
inline constexpr char kSysvDir[] = "/usr/velm/etc/rc.sysv";
inline constexpr char kOverrideDir[] = "/etc/init";
inline constexpr char kBrandNewList[] = "brand-new-start-stop-job";
inline constexpr char kHupReplaceList[] = "hup-replace-by-restart-job";

bool contains(const Names &names, std::string_view name);
// Appends the name unless the list holds it already.
void add_once(Names &names, std::string_view name);
// The list's strings in order (none for a null list).
Names names_of(const VLIBCSzList *list);
// Appends the names that the list does not hold yet; false when the list
// could not grow.
bool append_to(VLIBCSzList **list, const Names &names);
// Replaces the list's contents by the names.
bool replace_in(VLIBCSzList **list, const Names &names);

// One configuration item of a service (servicecfg bit); false when the
// file or item cannot be read.
bool read_item(const char *service, int bit, Names &out);
// The names of all valid services; false on failure.
bool all_services(Names &out);
// The global list of the service setting file; false on failure.
bool global_list(const char *key, Names &out);

// True when the service's run key reads "yes".
enum class Runkey { Failed, Yes, No, Pause };
Runkey runkey(const char *service);

}  // namespace velm::svc
