// Private helpers of the expansion-unit operations.
#pragma once

#include <initializer_list>
#include <string>

#include "velm/storage/ebox.h"

namespace velm::storage::ebox {

inline constexpr const char *kScsiHostDir = "/sys/class/scsi_host/";
inline constexpr int kErrNotImplemented = 0x2D00;

// One enclosure model.
struct Model {
    const char *shortName;
    const char *fullName;
    bool chip9705;  // named by the 9705 family's UniqueGet
    int maxDisk;
    int fans;
};
// The model of a full name, or null.
const Model *model_by_full_name(const char *fullName);
// The full name of a short name within one family, or "Unknown".
const char *full_name(const std::string &shortName, bool chip9705);

// A key of the handle's information file; empty when absent.
std::string info_key(const EBOX_HANDLE *h, const char *key, int size = 32);
bool is_primary(const EBOX_HANDLE *h);  // EMID "0"
bool model_is(const std::string &shortName, std::initializer_list<const char *> names);

// Slot fills of the two chip families.
void fill_3xxx(EBOX_HANDLE *h, bool primary, const std::string &model);
void fill_9705(EBOX_HANDLE *h, bool primary, const std::string &model);
// The information-file slots 13, 14, 16, 17 and 18.
void fill_info_slots(EBOX_HANDLE *h);
// The unit slots of a unit handle.
void fill_unit_slots(EBOX_HANDLE *h);

// The host lock (Wait / Signal slots).
int sem_wait(EBOX_HANDLE *h);
int sem_signal(EBOX_HANDLE *h);

// Model queries shared by both families (MaxDiskGet, fan count).
int model_max_disk(EBOX_HANDLE *h);
int model_fan_count(EBOX_HANDLE *h);

// The common preamble of a chip method.
enum class Preamble { Go, Neutral, Fail };
Preamble preamble(EBOX_HANDLE *h);
// The preamble as a guard: false when the method must answer without
// touching the hardware, with `answer` set to `failure` (null handle or a
// failed state query) or to `neutral` (error handling is on). The 9705
// family also records a null handle (VELMERR_BAD_PARAMETERS) and a failed
// query (VELMERR_EXEC).
bool proceed(EBOX_HANDLE *h, int neutral, int failure, bool chip9705, int &answer);

// The handle's lock slots, skipped when empty. `chip9705`: failures set
// VELMERR_EXEC instead of only logging.
bool lock(EBOX_HANDLE *h, bool chip9705);
void unlock(EBOX_HANDLE *h, bool chip9705);

// One register read under the lock.
bool read_locked(EBOX_HANDLE *h, int reg, unsigned int &value, bool chip9705);

// Splits a comma-separated disk list onto the list.
bool push_disks(VLIBCSzList **list, const std::string &csv);

}  // namespace velm::storage::ebox
