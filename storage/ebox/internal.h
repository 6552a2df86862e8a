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
    const char *short_name;
    const char *full_name;
    bool chip9705;  // named by the 9705 family's UniqueGet
    int max_disk;
    int fans;
};
// The model of a full name, or null.
const Model *model_by_full_name(const char *full_name);
// The full name of a short name within one family, or "Unknown".
const char *full_name(const std::string &short_name, bool chip9705);

// A key of the handle's information file; empty when absent.
std::string info_key(const EBOX_HANDLE *h, const char *key, int size = 32);
bool is_primary(const EBOX_HANDLE *h);  // EMID "0"
bool model_is(const std::string &short_name, std::initializer_list<const char *> names);

// Slot fills of the two chip families.
void fill_3xxx(EBOX_HANDLE *h, bool primary, const std::string &model);
void fill_9705(EBOX_HANDLE *h, bool primary, const std::string &model);

// A chip family's methods for the slots that both families fill.
struct FamilySlots {
    // The models whose secondary hosts are filled too.
    std::initializer_list<const char *> multi_host;
    // The model with redundant power supplies.
    const char *redundant_power_model;
    // Every host.
    unsigned int (*addr_map)(EBOX_HANDLE *h, int index);
    int (*read_gpio)(EBOX_HANDLE *h, int index, unsigned int *value);
    int (*write_gpio)(EBOX_HANDLE *h, unsigned int value);
    int (*is_power_on)(EBOX_HANDLE *h, const unsigned int *status);
    const char *(*unique_get)(EBOX_HANDLE *h);
    int (*led_disk_status)(EBOX_HANDLE *h, int type, int disk);
    int (*led_disk_status_all)(EBOX_HANDLE *h, int type);
    int (*led_disk_light)(EBOX_HANDLE *h, int on);  // may be empty
    // The primary host.
    int (*fan_speed_get)(EBOX_HANDLE *h);
    int (*power_control)(EBOX_HANDLE *h, int on);
    int (*led_raid_ready)(EBOX_HANDLE *h, int type);
    int (*fan_control)(EBOX_HANDLE *h, int type);
    // The primary host of the redundant-power model.
    int (*redundant_power)(EBOX_HANDLE *h, unsigned int *mask);
    int (*psu_buzzer_mute)(EBOX_HANDLE *h);
};
// Fills the slots of a host of the family that both families share, with
// the information, lock and model slots: nothing for a secondary host of a
// single-host model. True when the host is the primary one, whose
// family-specific slots the caller fills next.
bool fill_family_slots(EBOX_HANDLE *h, bool primary, const std::string &model, const FamilySlots &family);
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

// The start of a PowerBtnDisableSet method: false when it must answer
// without touching the hardware, with `answer` set as `proceed` does, to 0
// when the IsPowerBtnDisabled slot is empty (kErrNotImplemented recorded) or
// fails, and to 1 when the button already is in the state asked for.
bool power_btn_needs_change(EBOX_HANDLE *h, int disable, bool chip9705, int &answer);

// The handle's lock slots, skipped when empty. `chip9705`: failures set
// VELMERR_EXEC instead of only logging.
bool lock(EBOX_HANDLE *h, bool chip9705);
void unlock(EBOX_HANDLE *h, bool chip9705);

// One register read under the lock.
bool read_locked(EBOX_HANDLE *h, int reg, unsigned int &value, bool chip9705);

// Splits a comma-separated disk list onto the list.
bool push_disks(VLIBCSzList **list, const std::string &csv);

}  // namespace velm::storage::ebox
