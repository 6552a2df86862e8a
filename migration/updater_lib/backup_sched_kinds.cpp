/*
 * Describes the backup kinds (configuration file, program, command format and two strings for the
 * scheduler task) and builds the command line for one section. The row order matters:
 * CreateBackupSchedTask uses the kind number as the index and gives rows 3 and 4, which share file
 * and program, different destination types.
 */
#include <cstdio>

#include "sched_step_helpers.h"

namespace velm::migration {

const BackupKind kBackupKind[kBackupKinds] = {
    {kLocalBkpConf, "/usr/velm/bin/velmlocalbkp", "%s -a \"%s\"", "VELM.KWX.BackupApp.LocalBackup",
     "#tree:leaf_usbbkp#"},
    {kNetBkpConf, "/usr/velm/bin/velmnetbkp", "%s -a \"%s\"", "VELM.KWX.BackupApp.NetBackup",
     "#netbackup:netbkp_subject#"},
    {kS3BkpConf, "/usr/velm/bin/velmnetbkps3", "%s --s3add \"%s\"", "VELM.KWX.BackupApp.S3Backup",
     "#netbackup:netbkp_s3_main_subject#"},
    {kLunBkpConf, "/usr/velm/bin/velmlunbkp", "%s --eq \"%s\"", "VELM.KWX.BackupApp.LUNBackup",
     "#lunbkp:local_lunbkp#"},
    {kLunBkpConf, "/usr/velm/bin/velmlunbkp", "%s --eq \"%s\"", "VELM.KWX.BackupApp.LUNBackup",
     "#lunbkp:net_lunbkp#"},
};

std::string backup_command(const BackupKind &kind, const char *section) {
    // Inside double quotes only these four keep a meaning for the interpreter.
    std::string escaped;
    for (const char *p = section; *p; ++p) {
        // The backslash goes in before the character, so a section a$b becomes a\$b.
        if (*p == '"' || *p == '\\' || *p == '$' || *p == '`') escaped += '\\';
        escaped += *p;
    }
    // The first call only measures. The second needs one byte more for the NUL, which the resize
    // then cuts off.
    const int need = std::snprintf(nullptr, 0, kind.format, kind.program, escaped.c_str());
    std::string out(static_cast<size_t>(need) + 1, '\0');
    std::snprintf(out.data(), out.size(), kind.format, kind.program, escaped.c_str());
    out.resize(static_cast<size_t>(need));
    return out;
}

}  // namespace velm::migration
