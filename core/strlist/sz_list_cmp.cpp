// qsort comparators over addresses of string pointers.
#include "core/internal_strings.h"

// Each argument is the address of a string pointer, so it is dereferenced once before the strings
// are compared.
int VLIBCSzListCmp(const void *pa, const void *pb) {
    return std::strcmp(*static_cast<const char *const *>(pa), *static_cast<const char *const *>(pb));
}

int VLIBCSzListCaseCmp(const void *pa, const void *pb) {
    return VLIBCUnicodeUTF8StrCaseCmp(*static_cast<const char *const *>(pa), *static_cast<const char *const *>(pb));
}
