// Helpers shared by the scheduler and crontab migration steps.
#pragma once

#include <string>

extern "C" {

// Rewrites the command of the scheduler task of every section of a backup
// configuration file. 0 or -1.
int UpdateBackupSchedSetting(const char *szConfFile, const char *szProgram, const char *szFormat);

// Turns the crontab line running szCommand into a scheduler task of the given
// backup kind and records its id in the section. 0 or -1.
int CreateBackupSchedTask(const char *szCommand, const char *szConfFile, const char *szSection, int kind);
}

namespace velm::migration {

inline constexpr char kLocalBkpConf[] = "/etc/velmlocalbkp.conf";
inline constexpr char kNetBkpConf[] = "/etc/velmnetbkp.conf";
inline constexpr char kS3BkpConf[] = "/etc/velmnetbkps3.conf";
inline constexpr char kLunBkpConf[] = "/usr/velm/etc/lunbkp/lunbkptask.conf";

// One backup kind: 0 local, 1 network, 2 S3, 3 LUN to a local target,
// 4 LUN to a network target.
struct BackupKind {
    const char *conf;
    const char *program;
    const char *format;  // program, then the quoted section name
    const char *app;
    const char *action;
};
inline constexpr int kBackupKinds = 5;
extern const BackupKind kBackupKind[kBackupKinds];

// The backup program's command for one section. The name is escaped so the
// command interpreter passes it inside the format's double quotes unchanged.
std::string backup_command(const BackupKind &kind, const char *section);

}  // namespace velm::migration
