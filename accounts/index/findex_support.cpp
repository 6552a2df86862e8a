// Whether the model indexes files and media, asked once per process.
#include <strings.h>

#include "common/diag.h"
#include "velm/accounts/index.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("findex_support");

namespace {

// One yes/no key of the model's configuration with its cached answer: -1 until read, then 0 or 1.
struct Flag {
    const char *key;
    int value = -1;  // unset
};
Flag g_flags[] = {{"supportfileindex"}, {"supportphoto"}, {"supportmediaservice"}, {"supportcalverin"},
                  {"supportphotopersonal"}};

// Reads the file on the first call for a key. A missing key or a failed read is cached as 0 too
// and is not tried again in this process.
bool flag(Flag &f) {
    if (f.value < 0) {
        char buf[16] = "";
        f.value = VLIBCFileGetKeyValue("/etc.defaults/velminfo.conf", f.key, buf, sizeof buf, 0) > 0 &&
                          strcasecmp(buf, "yes") == 0
                      ? 1
                      : 0;
    }
    return f.value == 1;
}

}  // namespace

extern "C" int VELMFileIndexIsSupport(void) {
    // Reads all five flags, though the answer rests on the first alone.
    for (Flag &f : g_flags) flag(f);
    return g_flags[0].value;
}

extern "C" int VELMMediaIndexIsSupport(void) {
    // Starts at 1 to leave out "supportfileindex"; one "yes" among the other four is enough.
    for (int i = 1; i < 5; ++i) {
        if (flag(g_flags[i])) return 1;
    }
    return 0;
}
