// Private helpers of the service configuration files.
#pragma once

#include <json-c/json.h>

#include <optional>
#include <string>

#include "common/json_owner.h"
#include "common/named_lock.h"
#include "common/owners.h"
#include "velm/core/strlist.h"
#include "velm/services/servicecfg.h"

namespace velm::servicecfg {

inline constexpr char kServiceDir[] = "/usr/velm/etc/velmservice.d";
inline constexpr char kErrorDir[] = "/usr/velm/etc/velmservice.d/error";
inline constexpr char kGlobalSetting[] = "/usr/velm/etc/velmservice.d/global.setting";

// "/usr/velm/etc/velmservice.d/<service>.cfg". A missing or empty name, one
// with a '/' (it would leave the directory) or a path over 4094 characters
// sets VELMERR_BAD_PARAMETERS and gives nothing.
std::optional<std::string> service_path(const char *service);

// The config-info row of the bit, or null.
const VELM_SERVICECFG_INFO *info_row(int bit);

// Walks the member rules over a parsed file; on the first broken rule its
// reason goes to msg (when given), VELMERR_FORMAT is set and false returned.
bool validate_object(json_object *root, printbuf *msg);

// Opens, parses and validates a service file in one go, so that the object
// returned is the one that was checked. Reasons go to msg when given.
velm::JsonOwner load_valid(const char *path, printbuf *msg);

// The whole string of a top-level member of the service's file:
// 1 found, 0 absent, -1 failure (VELMERR_FORMAT when it is no string).
int string_member(const char *service, const char *member, std::string &value);

// Every read-change-write of a service's settings file (a member, a list,
// the pause reasons) runs inside this: the service-manager lock, exclusive.
// It is re-entrant within a process, so a caller that already holds it goes
// on; another process's change waits for it, and a change that cannot get it
// in time fails rather than lose another. It is held only while files are
// read and written, never while a service's programs run.
class SettingsChange {
public:
    SettingsChange() : lock_(VLIBC_LOCK_SRVMGR | VLIBC_LOCK_MODE_EXCLUSIVE, kLockTimeout) {}
    [[nodiscard]] bool held() const { return lock_.held(); }

private:
    static constexpr int kLockTimeout = 5;
    velm::NamedLock lock_;
};

// True when the list holds the string (exact match, any sort mode).
bool list_holds(const VLIBCSzList *list, const char *text);

}  // namespace velm::servicecfg
