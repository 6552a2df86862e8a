#include <strings.h>

#include "velm/core/conf.h"
#include "velm/core/file.h"

// The whole value must be "yes": a longer one does not fit the 5 bytes.
extern "C" int VLIBCConfDefaultsKeyIsYes(const char *szKey) {
    if (!szKey) return 0;
    char value[5];
    return VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", szKey, value, sizeof value, 0) > 0 &&
           strcasecmp(value, "yes") == 0;
}
