// Switching "ldap" or "winbind" on or off for the account databases, keeping
// the one switched on ahead of the other.
#include "velm/accounts/nss.h"

namespace {

constexpr const char *kDatabases[] = {"passwd", "shadow", "group"};

bool set_all(const char *source, int flag) {
    for (const char *db : kDatabases) {
        if (VELMLdapNssSet(db, source, flag) != 0) return false;
    }
    return true;
}

int switch_set(const char *source, const char *other, int flag) {
    if (!set_all(other, 0) || !set_all(source, flag)) return -1;
    if (flag == 1 && !set_all(other, 1)) return -1;
    return 0;
}

}  // namespace

extern "C" int VELMLdapNssSwitchSet(int flag) { return switch_set("ldap", "winbind", flag); }

extern "C" int VELMWinNssSwitchSet(int flag) { return switch_set("winbind", "ldap", flag); }
