// Failure reporting shared by every library source file.
//
// Each source file names itself once, as it appears in log lines and in the
// error record:
//
//     VELM_SOURCE_NAME("file_get_key_value");
//
// and then reports with VLIBC_ERR_SET(code) (or returns -1 with
// VLIBC_FAIL(code)), checks arguments with
// VLIBC_ARG_CHECK / VLIBC_ARG_NONNULL, and appends the error record to a log
// line with VELM_ERR_FMT / VELM_ERR_ARGS.
#pragma once

#include <syslog.h>

#include "velm/core/error.h"

#define VELM_SOURCE_NAME(name) [[maybe_unused]] static constexpr const char kVelmSourceName[] = name

// Stores the code with this file's name and the current line.
#define VLIBC_ERR_SET(code) VLIBCErrSet((code), kVelmSourceName, __LINE__)

// The failure return of a function that returns -1 on failure: stores the
// code as VLIBC_ERR_SET does and yields -1, so that
//     if (fd < 0) return VLIBC_FAIL(VELMERR_OPEN);
// reads as one step.
#define VLIBC_FAIL(code) (VLIBC_ERR_SET(code), -1)

namespace velm {

// The record's file name, never null, so that it can go to "%s" safely.
inline const char *err_file_text() {
    const char *file = VLIBCErrGetFile();
    return file ? file : "(null)";
}

void log_invalid_argument(const char *source, int line, const char *condition);

}  // namespace velm

// The "[0x%04X %s:%d]" tail of a failure line and its three arguments.
#define VELM_ERR_FMT "[0x%04X %s:%d]"
#define VELM_ERR_ARGS VLIBCErrGet(), ::velm::err_file_text(), VLIBCErrGetLine()

// Log a line that begins with this file's location: VELM_LOG(LOG_ERR, "Failed to x %s", y).
#define VELM_LOG(prio, fmt, ...) syslog((prio), "%s:%d " fmt, kVelmSourceName, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Argument check: on failure logs "Invaild Argument" with the condition's
// text, sets VELMERR_BAD_PARAMETERS and returns `failure` from the caller.
#define VLIBC_ARG_CHECK_TEXT(cond, text, failure)                             \
    do {                                                                      \
        if (!(cond)) {                                                        \
            ::velm::log_invalid_argument(kVelmSourceName, __LINE__, text);   \
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);                            \
            return failure;                                                   \
        }                                                                     \
    } while (0)
#define VLIBC_ARG_CHECK(cond, failure) VLIBC_ARG_CHECK_TEXT(cond, #cond, failure)
// The C spelling of a null test, as the appliance's logs print it.
#define VLIBC_ARG_NONNULL(ptr, failure) \
    VLIBC_ARG_CHECK_TEXT((ptr) != nullptr, "((void *)0) != " #ptr, failure)
