/* The updater's reporting files: the progress record, the message file and
 * the update log. */
#ifndef VELM_UPDATER_STATUS_H
#define VELM_UPDATER_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_LOG_FILE "/var/log/velmupdate.log"

/* Writes the text at offset 0 of the file (created when absent) under an
 * exclusive flock, without truncating. A non-zero `wait` retries a busy lock
 * up to 20 times. Only root's own regular file (or FIFO) with a single name
 * is written, never blocking; what another user put at the path is replaced
 * by a new file, root's own link, folder or device is refused. 0 written;
 * -1 open and create failed or refused; -2 lock not obtained; -3 write
 * failed (also a full FIFO). */
int UPDTWriteStatusFile(const char *szPath, const char *szText, int wait);

/* Writes the record "%c:%d:      " to the progress file; the result of
 * UPDTWriteStatusFile. */
int UPDTSetProgress(char phase, int value);

/* Writes `key="value"` as the whole content of the message file. A key or
 * value holding CR or LF is refused (-1, VELMERR_BAD_PARAMETERS). */
int UPDTSetMessage(const char *szKey, const char *szValue);

/* Empties the update log when it has grown beyond 10000 bytes. */
void UPDTTruncateLog(void);

/* Appends "<local time>\t<message>" and a newline to the update log. */
void UPDTWriteLog(const char *szMessage);

#ifdef __cplusplus
}
#endif

#endif
