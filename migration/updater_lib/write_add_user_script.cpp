#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "step_helpers.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// The account script. Each account file is changed whole or not at all: the
// new content goes to "<file>.mod", made first as a copy of the file so that
// it has the file's owner and mode (/etc/shadow stays root's, 0600), is
// synced and then renamed over the file. A change that fails (a full /etc)
// leaves the file as it was and ends the script with status 1. Names read
// from the files are compared and replaced by awk as whole fields, never put
// into a pattern.
constexpr char kBody[] = R"SH(umask 077
export LC_ALL=C
PASSWD=/etc/passwd
SHADOW=/etc/shadow
GROUP=/etc/group
alt_name="${name}$(tr -dc 'A-Za-z' </dev/urandom | head -c 8)"

fail() { # file
	rm -f "$1.mod"
	echo "cannot rewrite $1" >&2
	exit 1
}
save_copy() { # file: file.bak, whole, before anything changes
	cp -f "$1" "$1.bak" || { rm -f "$1.bak"; echo "cannot copy $1" >&2; exit 1; }
}
new_copy() { # file: file.mod with the file's owner and mode
	rm -f "$1.mod" && cp -p "$1" "$1.mod"
}
replace_with() { # file: file.mod, synced, takes the file's place
	sync "$1.mod" && mv -f "$1.mod" "$1" || fail "$1"
}
put_first() { # file line
	new_copy "$1" && { printf '%s\n' "$2" && cat "$1"; } > "$1.mod" || fail "$1"
	replace_with "$1"
}
drop_id() { # file id: removes the lines whose third field is id
	new_copy "$1" && awk -F: -v id="$2" '$3 "" != id ""' "$1" > "$1.mod" || fail "$1"
	replace_with "$1"
}
rename_entry() { # file old new: renames the first line named old
	new_copy "$1" && awk -F: -v OFS=: -v o="$2" -v a="$3" '!d && $1 == o { $1 = a; d = 1 } { print }' "$1" > "$1.mod" || fail "$1"
	replace_with "$1"
}
find_caseless() { # file: "name:id" of the first line named $name in any case
	awk -F: -v n="$name" 'tolower($1) == tolower(n) { print $1 ":" $3; exit }' "$1"
}

have_passwd=0; have_shadow=0; have_group=0
grep -q "^${name}:x:${uid}:${gid}:[^:]*:${homedir}:${shell}\$" "$PASSWD" && have_passwd=1
grep -q "^${name}:[*]:10933:0:99999:7:::\$" "$SHADOW" && have_shadow=1
grep -q "^${name}:x:${gid}:\$" "$GROUP" && have_group=1
[ $have_passwd = 1 ] && [ $have_shadow = 1 ] && [ $have_group = 1 ] && exit 0

save_copy "$PASSWD"
save_copy "$SHADOW"
save_copy "$GROUP"

if [ $have_passwd = 0 ]; then
	drop_id "$PASSWD" "$uid"
	found=$(find_caseless "$PASSWD")
	if [ -n "$found" ]; then
		_name=${found%:*}; _uid=${found##*:}
		if [ "$_uid" -gt 1023 ] 2>/dev/null; then
			/usr/velm/sbin/velmuser --rename "$_name" "$alt_name"
		else
			rename_entry "$PASSWD" "$_name" "$alt_name"
		fi
	fi
	put_first "$PASSWD" "${name}:x:${uid}:${gid}::${homedir}:${shell}"
fi

if [ $have_shadow = 0 ]; then
	found=$(find_caseless "$SHADOW")
	[ -n "$found" ] && rename_entry "$SHADOW" "${found%:*}" "$alt_name"
	put_first "$SHADOW" "${name}:*:10933:0:99999:7:::"
fi

if [ $have_group = 0 ]; then
	drop_id "$GROUP" "$gid"
	found=$(find_caseless "$GROUP")
	if [ -n "$found" ]; then
		_name=${found%:*}; _gid=${found##*:}
		if [ "$_gid" -gt 65535 ] 2>/dev/null; then
			/usr/velm/sbin/velmgroup --rename "$_name" "$alt_name"
		else
			rename_entry "$GROUP" "$_name" "$alt_name"
		fi
	fi
	put_first "$GROUP" "${name}:x:${gid}:"
fi
exit 0
)SH";

// A value that can stand between single quotes on one line of the script.
bool script_safe(const char *value) {
    return value && *value && !std::strpbrk(value, "'\r\n");
}

bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int WriteAddUserScript(const char *szName, int uid, int gid, const char *szHome, const char *szShell,
                                  char *szPath, size_t cbPath) {
    VLIBC_ARG_CHECK(script_safe(szName), -1);
    VLIBC_ARG_CHECK(script_safe(szHome), -1);
    VLIBC_ARG_CHECK(script_safe(szShell), -1);
    VLIBC_ARG_CHECK(uid >= 0 && gid >= 0, -1);
    VLIBC_ARG_CHECK(szPath != nullptr && cbPath > sizeof velm::migration::kAddUserScript, -1);

    // A fresh file under a name no one could guess and take first: whatever
    // another user put in /tmp (a link, a folder) is never written nor in
    // the way. Private to root until it has run.
    std::snprintf(szPath, cbPath, "%s", velm::migration::kAddUserScript);
    int fd = mkostemp(szPath, O_CLOEXEC);
    if (fd < 0) {
        szPath[0] = '\0';
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    std::string script = "#!/bin/sh\n";
    script += std::string("name='") + szName + "'\n";
    script += "uid='" + std::to_string(uid) + "'\n";
    script += "gid='" + std::to_string(gid) + "'\n";
    script += std::string("homedir='") + szHome + "'\n";
    script += std::string("shell='") + szShell + "'\n";
    script += kBody;
    bool ok = write_all(fd, script) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(szPath);
        szPath[0] = '\0';
        return VLIBC_FAIL(VELMERR_WRITE);
    }
    return 0;
}
