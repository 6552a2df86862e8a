// Helpers shared by the expansion-unit operations: models, information-file
// keys, the host lock and the chip-method preamble.
#include <sys/sem.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_common");

namespace velm::storage::ebox {

namespace {

constexpr Model kModels[] = {
    {"Wren", "Korvalen-Wren", false, 5, 1},        {"WrenA", "Korvalen-WrenA", false, 5, 1},
    {"WrenB", "Korvalen-WrenB", false, 5, 2},      {"Heron", "Korvalen-Heron", false, 4, 1},
    {"HeronA", "Korvalen-HeronA", false, 4, 1},    {"HeronB", "Korvalen-HeronB", true, 4, 3},
    {"Osprey", "Korvalen-Osprey", false, 3, 4},    {"OspreyP", "Korvalen-OspreyP", false, 3, 4},
    {"Kite", "Korvalen-Kite", false, 3, 4},        {"Falcon", "Korvalen-Falcon", true, 3, 4},
    {"FalconP", "Korvalen-FalconP", true, 3, 4},   {"Lark", "Korvalen-Lark", false, 2, 1},
};

}  // namespace

// Expects the full name, as UniqueGet returns it; a short name such as "Wren" finds nothing and
// gives null.
const Model *model_by_full_name(const char *full_name) {
    if (!full_name) return nullptr;
    for (const Model &m : kModels)
        if (std::strcmp(m.full_name, full_name) == 0) return &m;
    return nullptr;
}

// The chip family must match too, so a 9705 model looked up for a 3xxx host gives "Unknown". The
// result is a string constant and outlives the handle.
const char *full_name(const std::string &short_name, bool chip9705) {
    for (const Model &m : kModels)
        if (m.chip9705 == chip9705 && short_name == m.short_name) return m.full_name;
    return "Unknown";
}

std::string info_key(const EBOX_HANDLE *h, const char *key, int size) {
    std::string value(static_cast<size_t>(size), '\0');
    if (VELMEBoxPmInfoKeyGet(key, h->szInfoPath, value.data(), size) != 1) return {};
    // Building the result from the C string drops the unused zero bytes of the buffer. A failed
    // lookup returns an empty string, so callers can't tell it from an empty value.
    return value.c_str();
}

// An unreadable EMID counts as not primary.
bool is_primary(const EBOX_HANDLE *h) { return info_key(h, "EMID") == "0"; }

bool model_is(const std::string &short_name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (short_name == n) return true;
    return false;
}

static int sem_op(EBOX_HANDLE *h, short delta) {
    // The semaphore is looked up on first use and its id kept in the handle for later calls.
    if (h->semId < 0) {
        int id = -1;
        if (!VELMEBox3xxxSemGet(h, &id)) {
            VELM_LOG(LOG_ERR, "VELMEBox3xxxSemGet fail\n");
            return 0;
        }
        h->semId = id;
    }
    // SEM_UNDO makes the kernel reverse the operation when the process exits, so a holder that
    // dies doesn't leave the host locked.
    sembuf op{0, delta, SEM_UNDO};
    while (semop(h->semId, &op, 1) != 0) {
        // A signal can interrupt a long wait, such as one behind a 7-second power pulse, so the
        // operation is tried again.
        if (errno == EINTR) continue;
        VELM_LOG(LOG_ERR, "semop fail semid %d errno %d\n", h->semId, errno);
        return 0;
    }
    return 1;
}

// The wait doesn't recognise its own holder: waiting again before sem_signal blocks. Code that
// holds the lock must therefore use ReadGpio directly and not read_locked.
int sem_wait(EBOX_HANDLE *h) { return h ? sem_op(h, -1) : 0; }
int sem_signal(EBOX_HANDLE *h) { return h ? sem_op(h, 1) : 0; }

Preamble preamble(EBOX_HANDLE *h) {
    if (!h->ErrorProcessGet) return Preamble::Go;
    const int state = h->ErrorProcessGet(h);
    if (state < 0) return Preamble::Fail;
    return state ? Preamble::Neutral : Preamble::Go;
}

// Sets answer only when it returns false: neutral for the neutral state, failure for a null handle
// or a failed check. Error codes are recorded for the 9705 family alone.
bool proceed(EBOX_HANDLE *h, int neutral, int failure, bool chip9705, int &answer) {
    Preamble state = Preamble::Fail;
    if (!h) {
        if (chip9705) VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
    } else {
        state = preamble(h);
        if (state == Preamble::Fail && chip9705) VLIBC_ERR_SET(VELMERR_EXEC);
    }
    if (state == Preamble::Go) return true;
    answer = state == Preamble::Neutral ? neutral : failure;
    return false;
}

bool power_btn_needs_change(EBOX_HANDLE *h, int disable, bool chip9705, int &answer) {
    if (!proceed(h, 1, 0, chip9705, answer)) return false;
    if (!h->IsPowerBtnDisabled) {
        VLIBC_ERR_SET(kErrNotImplemented);
        answer = 0;
        return false;
    }
    const int state = h->IsPowerBtnDisabled(h);
    if (state < 0 || state == (disable ? 1 : 0)) {
        // An unreadable state answers 0 for failure, while a button already in the wanted state
        // answers 1, since nothing is left to do.
        answer = state < 0 ? 0 : 1;
        return false;
    }
    return true;
}

int model_max_disk(EBOX_HANDLE *h) {
    // The neutral state gives -1 as well, so callers treat it like an unknown model.
    if (!h || preamble(h) != Preamble::Go || !h->UniqueGet) return -1;
    const Model *m = model_by_full_name(h->UniqueGet(h));
    return m ? m->max_disk : -1;
}

int model_fan_count(EBOX_HANDLE *h) {
    if (!h || preamble(h) != Preamble::Go || !h->UniqueGet) return -1;
    const Model *m = model_by_full_name(h->UniqueGet(h));
    return m ? m->fans : -1;
}

bool lock(EBOX_HANDLE *h, bool chip9705) {
    // A handle without a Wait slot counts as locked, and unlock() accepts a missing Signal slot in
    // the same way.
    if (!h->Wait || h->Wait(h)) return true;
    if (chip9705)
        VLIBC_ERR_SET(VELMERR_EXEC);
    else
        VELM_LOG(LOG_ERR, "Wait fail");
    return false;
}

void unlock(EBOX_HANDLE *h, bool chip9705) {
    if (!h->Signal || h->Signal(h)) return;
    if (chip9705)
        VLIBC_ERR_SET(VELMERR_EXEC);
    else
        VELM_LOG(LOG_ERR, "Signal fail");
}

bool read_locked(EBOX_HANDLE *h, int reg, unsigned int &value, bool chip9705) {
    if (!h->ReadGpio || !lock(h, chip9705)) return false;
    const bool ok = h->ReadGpio(h, reg, &value) == 1;
    // Released whether or not the read worked, so a failed read doesn't keep the host locked.
    unlock(h, chip9705);
    return ok;
}

bool push_disks(VLIBCSzList **list, const std::string &csv) {
    std::stringstream in(csv);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty() && VLIBCSzListPush(list, item.c_str()) < 0) return false;
    return true;
}

}  // namespace velm::storage::ebox
