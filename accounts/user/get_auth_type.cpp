/*
 * Classifies an account name by its separator; a backslash outranks an '@', and null gives 0.
 */
#include <cstring>

#include "velm/accounts/user.h"

int VELMGetAuthType(const char *szName) {
    if (szName == nullptr) return 0;
    if (strchr(szName, '\\') != nullptr) return AUTH_DOMAIN;
    if (strchr(szName, '@') != nullptr) return AUTH_LDAP;
    return AUTH_LOCAL;
}
