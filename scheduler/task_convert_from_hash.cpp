/*
 * Fills a task from a key/value hash by walking parm_table, whose rows give the key, the field's
 * byte offset and the kind of conversion. The first failing row ends the walk, and fields
 * converted before it keep their new values. The public function runs this walk first and then
 * overwrites the command field with the decoded text.
 */
#include <cstring>

#include "common/diag.h"
#include "scheduler/task_internal.h"
#include "velm/core/base64.h"

VELM_SOURCE_NAME("sched_task_convert");

namespace velm::scheduler {

int convert_fields_from_hash(VELM_SCHED_TASK *task, const VLIBCSzHash *hash, const char *source) {
    auto *base = reinterpret_cast<unsigned char *>(task);
    for (int i = 0; parm_table[i].szKey != nullptr; ++i) {
        const VELM_SCHED_PARAM &row = parm_table[i];
        // A row that is not converted leaves its field untouched, so its value is whatever the
        // caller put there.
        if (!row.bConvert) continue;
        const char *value = VLIBCSzHashGetValue(hash, row.szKey);
        if (value == nullptr) {
            if (row.bRequired) {
                syslog(LOG_ERR, "%s:%d Get hash value failed. key:[%s]. " VELM_ERR_FMT, source, __LINE__, row.szKey,
                       VELM_ERR_ARGS);
                return -1;
            }
            // The default is text and goes through the same conversion as a stored value.
            value = row.szDefault;
        }
        void *field = base + row.offset;
        switch (row.kind) {
        case VELM_SCHED_PARAM_ENUM: {
            // A name the table lacks leaves the field as it was.
            const int v = VELMSchedEnumFromName(row.pEnum, value);
            // -1 stands for an unknown name, so it cannot serve as a value of its own here.
            if (v != -1) memcpy(field, &v, sizeof(v));
            break;
        }
        case VELM_SCHED_PARAM_TEXT:
            copy_text(static_cast<char *>(field), static_cast<size_t>(row.cbField), value);
            break;
        default:
            if (row.fnFromHashStr(value, field) < 0) {
                syslog(LOG_ERR, "%s:%d parm_table[%d].fnFromHashStr failed.", source, __LINE__, i);
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace velm::scheduler

extern "C" int VELMSchedTaskConvertFromHash(VELM_SCHED_TASK *pTask, const VLIBCSzHash *pHash) {
    VLIBC_ARG_NONNULL(pHash, -1);
    VLIBC_ARG_CHECK_TEXT(pTask != nullptr, "NULL != pTask", -1);
    if (velm::scheduler::convert_fields_from_hash(pTask, pHash, kVelmSourceName) < 0) return -1;
    // The store keeps the command in base64; decode the whole stored text
    // (not the copy cut to the field) and keep room for the final NUL.
    const char *encoded = VLIBCSzHashGetValue(pHash, "cmd");
    if (encoded == nullptr) encoded = "";
    // Goes in as the room available and comes back as the decoded length; holding back one byte
    // keeps szCmd[decoded] inside the field.
    int decoded = static_cast<int>(sizeof(pTask->szCmd)) - 1;
    // Decoding into a separate buffer leaves szCmd as it was until the decoding has succeeded.
    char plain[sizeof(pTask->szCmd)];
    if (!VELMEncodingBase64Decode(encoded, static_cast<int>(strlen(encoded)), plain, &decoded)) {
        VLIBC_ERR_SET(VELMERR_FORMAT);
        VELM_LOG(LOG_ERR, "Base64 decoding failed. [%s] " VELM_ERR_FMT, pTask->szCmd, VELM_ERR_ARGS);
        return -1;
    }
    memcpy(pTask->szCmd, plain, static_cast<size_t>(decoded));
    pTask->szCmd[decoded] = '\0';
    return 0;
}
