// Helpers of the legacy backup configuration steps: the text forms of the
// new backup configuration and the scheduler re-pointing.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

extern "C" {

// Copies szSrc into szDst with a backslash before each double quote and each
// backslash doubled. -1 when an argument is missing, the two are the same
// buffer, or the result and its NUL do not fit in cbDst bytes.
int UPDTStrEscapeQuote(const char *szSrc, char *szDst, size_t cbDst);

// "year/month/day hour:minute" as local time -> decimal seconds since the
// epoch (a negative result printed as its 64-bit two's complement). 0 or -1.
int DateToEpochStr(const char *szDate, char *szBuf, int cbBuf);

// "<host name>_<MAC of the first card>" in upper-case hex. 0 or -1.
int GetHostnameMacId(char *szBuf, int cbBuf);

// Points the scheduler task at the new backup program for task number
// `task`. 0 or -1.
int SetBackupSchedCmd(long sched_id, int task);

// Turns the `bkp_shares` lists of one old backup file into `bkp_folders`. 0 or -1.
int ConvertBkpSharesToFolders(const char *szFile);
}

namespace velm::migration::legacy {

// The JSON array of a ':'-separated folder list (each item colon-decoded)
// and of a ','-separated application list (two old names renamed). Both
// escape what JSON needs escaped; false only when out of memory.
bool folder_list_to_json(std::string_view list, std::string &out);
bool app_list_to_json(std::string_view list, std::string &out);

// The text inside double quotes: '"' and '\' escaped, nothing else.
std::string escape_quote(std::string_view text);

}  // namespace velm::migration::legacy
