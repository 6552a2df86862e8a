// The process-wide error record: overwritten by each failure, never cleared
// by a success.
#include "velm/core/error.h"

namespace {
VLIBCErrRecord g_record{0, nullptr, 0};
}

extern "C" int VLIBCErrSet(int code, const char *szFile, int line) {
    g_record = {code, szFile, line};
    return code;
}

extern "C" void VLIBCErrSetCode(int code) { g_record = {code, nullptr, 0}; }

extern "C" int VLIBCErrGet(void) { return g_record.code; }

extern "C" const char *VLIBCErrGetFile(void) { return g_record.file; }

extern "C" int VLIBCErrGetLine(void) { return g_record.line; }
