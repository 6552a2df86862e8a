// Private helpers of the FTP chroot-user operations.
#pragma once

#include "velm/core/strlist.h"

namespace velm::ftp {

// The settings file that says whether domain and directory users have homes.
inline constexpr char kInfoConf[] = "/etc/velminfo.conf";

// The listing behind VELMFTPChrootUserEnum, telling failures apart from an
// empty result: the number of entries in *ppList, or -1.
int chroot_user_list(VLIBCSzList **ppList, int type, const char *szName, const char *szDomain);

// Whether two user names (or user lines) are equal, case ignored.
bool same_user(const char *a, const char *b);

// Lines that do not name a user.
inline bool is_user_line(const char *line) { return line[0] != '\0' && line[0] != '#'; }

}  // namespace velm::ftp
