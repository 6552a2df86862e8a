// The fuzz programs run on the host, outside the appliance sandbox: the
// library's log lines for millions of bad inputs must not reach the host's
// system log, so these definitions take the C library's place.
#include <cstdarg>

extern "C" {
void openlog(const char *, int, int) {}
void closelog(void) {}
void syslog(int, const char *, ...) {}
void vsyslog(int, const char *, va_list) {}
void __syslog_chk(int, int, const char *, ...) {}
void __vsyslog_chk(int, int, const char *, va_list) {}
}
