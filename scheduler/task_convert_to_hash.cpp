/*
 * Writes a task into a key/value hash, using the same parm_table as the conversion back. The table
 * pass stores each converted field as one line of text, the command included; the last step then
 * replaces the value under "cmd" with base64 made from the task itself. That order matters, since
 * the table pass would otherwise overwrite the encoded command. A failure midway leaves the hash
 * partly filled.
 */
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("sched_task_convert");

namespace {

// Values go into a line-based file: a line break becomes a blank.
std::string one_line(const char *value) {
    std::string text(value);
    for (char &c : text) {
        // Each character is replaced singly, so the length stays the same and "\r\n" becomes two
        // blanks.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

bool put(VLIBCSzHash **hash, const char *key, const char *value) {
    const std::string text = one_line(value);
    if (VLIBCSzHashSetValue(hash, key, text.c_str()) < 0) {
        VELM_LOG(LOG_ERR, "Set hash value failed. key:[%s], val:[%s]. " VELM_ERR_FMT, key, text.c_str(), VELM_ERR_ARGS);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VELMSchedTaskConvertToHash(VLIBCSzHash **ppHash, const VELM_SCHED_TASK *pTask) {
    VLIBC_ARG_NONNULL(ppHash, -1);
    VLIBC_ARG_NONNULL(*ppHash, -1);
    VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1);
    // Drops keys of an earlier use, which could otherwise pass for this task's values, as some
    // fields may write no key.
    VLIBCSzHashClear(*ppHash);
    const auto *base = reinterpret_cast<const unsigned char *>(pTask);
    for (int i = 0; parm_table[i].szKey != nullptr; ++i) {
        const VELM_SCHED_PARAM &row = parm_table[i];
        if (!row.bConvert) continue;
        const void *field = base + row.offset;
        if (row.kind == VELM_SCHED_PARAM_ENUM) {
            int value;
            memcpy(&value, field, sizeof(value));
            const char *name = VELMSchedEnumToName(row.pEnum, value);
            // An enum value without a name is no failure: its key is left out, and reading back
            // then takes the row's default or fails if the key is required.
            if (name != nullptr && !put(ppHash, row.szKey, name)) return -1;
        } else if (row.kind == VELM_SCHED_PARAM_TEXT) {
            // The field must end in a NUL, because put gets no size to stop at.
            if (!put(ppHash, row.szKey, static_cast<const char *>(field))) return -1;
        } else {
            char text[4095];
            if (row.ToHashStr(field, text, sizeof(text)) < 0) {
                VELM_LOG(LOG_ERR, "parm_table[%d].ToHashStr failed.", i);
                return -1;
            }
            if (!put(ppHash, row.szKey, text)) return -1;
        }
    }
    // Requires that the table pass has stored the key; the text serves the error message below.
    const char *cmd = VLIBCSzHashGetValue(*ppHash, "cmd");
    if (cmd == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to get cmd in hash");
        return -1;
    }
    // The command is stored as given (line feeds included), in base64.
    std::vector<char> encoded(32768);
    // Encodes from the task, as the hash copy has lost its line breaks; strnlen keeps the read
    // within the field.
    if (!VELMEncodingBase64Encode(pTask->szCmd, static_cast<int>(strnlen(pTask->szCmd, sizeof(pTask->szCmd))),
                                  encoded.data(), static_cast<int>(encoded.size()), 1)) {
        VELM_LOG(LOG_ERR, "Base64 encoding failed. [%s] " VELM_ERR_FMT, cmd, VELM_ERR_ARGS);
        return -1;
    }
    if (VLIBCSzHashSetValue(ppHash, "cmd", encoded.data()) < 0) {
        VELM_LOG(LOG_ERR, "set hash failed. key:[cmd], val:[%s] " VELM_ERR_FMT, encoded.data(), VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}
