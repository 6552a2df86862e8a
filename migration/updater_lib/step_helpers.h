// Helpers shared by the account, web-server and log migration steps.
#pragma once

#include <stdio.h>
#include <stddef.h>

#include <string>

namespace velm {
class EditCopy;
}  // namespace velm

extern "C" {

// Replaces the first non-comment line containing szMatch by szLine, or
// appends szLine when no line contains it. 0 or -1.
int ReplaceOrAddLine(const char *szFile, const char *szMatch, const char *szLine);

// Writes the script that adds one system account into a new private file
// named after kAddUserScript, whose path goes to szPath: 0, or -1 with no
// file left.
int WriteAddUserScript(const char *szName, int uid, int gid, const char *szHome, const char *szShell, char *szPath,
                       size_t cbPath);

// Rewrites one SMART history log from device keys to serial-number keys. 0,
// or -1 when the converted log could not be written (the old one is kept).
int UpdateSmartLogFile(const char *szPath);

// Writes one binary event record body as a text line, or nothing. 0.
int EventRecordToText(FILE *fp, const unsigned char *pBody, size_t cbBody);
}

namespace velm::migration {

// The pattern of the account script's name (mkstemp).
inline constexpr char kAddUserScript[] = "/tmp/.@DDUSERGROUP.sh.XXXXXX";

// Adds one system account through the script; the log lines and result of
// the system-user steps. The script file is gone afterwards.
int add_system_user(const char *name, int uid, int gid, const char *home, const char *shell);

// Runs a fixed command line through the command interpreter: its exit
// status, or -1 when it could not run or ended by a signal.
int run_command_line(const char *command);

// Renames a file or directory; across file systems through "/bin/mv".
// 0, or -1 with errno.
int move_path(const char *from, const char *to);

// Appends the whole content of a file to `content`; false when it cannot be
// opened or a read fails (what was read before stays appended).
[[nodiscard]] bool read_whole(const char *path, std::string &content);

}  // namespace velm::migration

extern "C" {
// VELMBufCrypt over the text's bytes (without its NUL) into the buffer: its
// result, or -1 with a log line when the text does not fit.
int BufCryptLenCheck(const char *szText, char *szOut, int cbOut);
// Resets one port setting that a former build set to 412, and tells the
// administrators. 0 (also when there was nothing to reset), or -1 when the
// setting could not be written.
int ResetConflictPort(const char *szLabel, const char *szKey, const char *szDefault);
}

namespace velm::migration {

// Steps whose result cannot be told from the files they change leave one
// marker each in this folder once they succeeded.
inline constexpr char kStepMarkerDir[] = "/usr/velm/etc/.migrated";
// True when the step's marker exists.
bool step_done(const char *step);
// False (logged) when something other than a regular file stands at the
// step's marker name: a folder or a link there is never seen as done, so a
// step that converted would convert again on every run. The step leaves
// its file as it is until the name is cleared.
[[nodiscard]] bool marker_usable(const char *step);
// Makes the markers' folder; 0 or -1 (logged).
int make_marker_dir();
// step_done, and also when a run was cut between the rename of `file` and
// its marker: the converted text kept beside the marker (commit_once) still
// equals `file`, and becomes the marker now.
[[nodiscard]] bool step_done(const char *step, const char *file);
// Puts a once-only step's converted copy of `file` in place and marks the
// step done so that a cut anywhere in between is told by the next run
// (step_done with the file); 0, or -1 logged (the file left as it was unless
// only the marker's last rename failed, which the next run settles).
[[nodiscard]] int commit_once(EditCopy &copy, const char *step, const char *file);
// Writes the step's marker; 0 or -1 (logged).
int mark_step_done(const char *step);
// Removes the step's marker, when new work for it was written; 0 or -1
// (logged).
int clear_step_done(const char *step);

// What a once-only conversion finds at its file's name, root's own link
// followed (root_link_target).
enum class ConfFile {
    Absent,   // nothing by that name: nothing to convert
    Regular,  // the file to convert
    Unusable, // a folder, another user's link, a name that cannot be
              // examined: logged; the step leaves it and is not done
};
[[nodiscard]] ConfFile conf_file_state(const char *path);

}  // namespace velm::migration

namespace velm::migration {

// Two stored forms of a password occur: the older one is base64 of the
// scrambled bytes up to their first 0 byte, that 0 byte included unless it
// starts a group of three; the current one (VLIBCryptSzEncrypt) keeps every
// scrambled byte, a 0 byte too. True when the decoded bytes of a stored text
// can be the older form: no 0 byte and a length that is a multiple of
// three, or a single 0 byte at the end and a length that is not one more
// than a multiple of three. Anything else is the current form. A text in whole groups without a 0
// byte reads the same in both forms.
[[nodiscard]] bool may_be_older_form(const unsigned char *bytes, size_t cb);

// The conversion of a password step (`step`, its marker's name) from the
// older to the current form, in buffers of cbBuf bytes: 1 when `current`
// holds the converted text to store; 0 when the stored text stays as it is
// (the current form, or the step succeeded before: a password set since
// may end in a 0 byte that the content alone cannot tell from the older
// form); -1 logged when the text does not decode or the result does not
// fit. The caller marks the step done once the text is stored.
[[nodiscard]] int convert_stored_password(const char *step, const char *stored, char *current, int cbBuf);

}  // namespace velm::migration

namespace velm::migration {

// Writes a script that root runs as a new file (mode 0700): whatever held
// the name before, a link included, is removed first and never followed.
// 0, or -1 with VELMERR_OPEN or VELMERR_WRITE (nothing left behind).
int write_fresh_script(const char *path, const char *text);

}  // namespace velm::migration
