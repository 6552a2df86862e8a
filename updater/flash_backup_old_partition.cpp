/*
 * Saves each given flash partition with dd to its own file in a freshly made backup folder, in
 * record order. The first failure ends the run with -1 and leaves the files made so far.
 */
#include <syslog.h>

#include "updater/flash_internal.h"
#include "velm/updater/status.h"

extern "C" int UPDTBackupOldPartition(const FIS_IMAGE_DESC *pRecords, int count) {
    if (!pRecords || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    using namespace velm::updater::flash;
    // A fresh, empty backup folder. The package directory comes from the
    // command line, so it goes to rm and mkdir as one argument each.
    std::string folder = backup_dir();
    syslog(LOG_ERR, "szCmd=[/bin/rm -rf %s; /bin/mkdir -p %s]", folder.c_str(), folder.c_str());
    if (run_logged(__func__, {"/bin/rm", "-rf", folder.c_str()}) < 0 ||
        run_logged(__func__, {"/bin/mkdir", "-p", folder.c_str()}) < 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        std::string name = record_name(pRecords[i]);
        const char *device = SzUPDTGetDeviceByName(name.c_str());
        if (!device) {
            syslog(LOG_ERR, "%s(%d): fail to get device path", __func__, __LINE__);
            return -1;
        }
        // Device and file each reach dd as one whole argument, so they carry no quotes, unlike the
        // command text in the log line.
        std::string in = std::string("if=") + device;
        std::string out = "of=" + backup_file(name.c_str());
        syslog(LOG_ERR, "%s(%d): command=[/bin/dd if=\"%s\" of=\"%s\" bs=16384]", __func__, __LINE__, device,
               backup_file(name.c_str()).c_str());
        if (run_logged(__func__, {"/bin/dd", in.c_str(), out.c_str(), "bs=16384"}) < 0) return -1;
        // Reported once the record is saved: 30 after the first, 45 after the fourth.
        UPDTSetProgress('P', 30 + 5 * i);
    }
    return 0;
}
