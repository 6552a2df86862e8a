#include <strings.h>

#include <cstring>

#include "internal.h"
#include "velm/core/unicode.h"

namespace velm::ftp {

bool same_user(const char *a, const char *b) {
    if (std::strcmp(a, b) == 0) return true;
    int cmp = VLIBCUnicodeUTF8StrCaseCmp(a, b);
    // Text the collator cannot take still compares in ASCII.
    return cmp == -2 ? strcasecmp(a, b) == 0 : cmp == 0;
}

}  // namespace velm::ftp
