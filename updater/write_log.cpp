#include <ctime>
#include <string>

#include "platform/platform.h"
#include "velm/core/error.h"
#include "velm/updater/status.h"

namespace {

// Local time as "%Y/%m/%d %H:%M:%S"; empty when it cannot be had.
std::string time_stamp() {
    const time_t now = velm::platform::now();
    struct tm local;
    char text[32];
    if (!localtime_r(&now, &local) || strftime(text, sizeof(text), "%Y/%m/%d %H:%M:%S", &local) == 0)
        return {};
    return text;
}

}  // namespace

extern "C" void UPDTWriteLog(const char *szMessage) {
    if (!szMessage) return;
    const std::string line = time_stamp() + '\t' + szMessage;
    VLIBCErrorLogSet(UPDT_LOG_FILE, line.c_str());
}
