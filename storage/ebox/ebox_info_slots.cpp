// The information-file slots that every filled host handle shares.
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/ebox/internal.h"

VELM_SOURCE_NAME("ebox_info_slots");

namespace velm::storage::ebox {
namespace {

int copy_key(EBOX_HANDLE *h, const char *key, char *buf, int size, int min_size) {
    // Too small a buffer fails before the file is read: device ids need 32 bytes and disk lists
    // 128, while vendor ids need just one.
    if (!h || !buf || size < min_size) return 0;
    return VELMEBoxPmInfoKeyGet(key, h->szInfoPath, buf, size) == 1 ? 1 : 0;
}

int vendor_id_get(EBOX_HANDLE *h, char *buf, int size) { return copy_key(h, "vendorid", buf, size, 1); }
int device_id_get(EBOX_HANDLE *h, char *buf, int size) { return copy_key(h, "deviceid", buf, size, 32); }
int disk_list_get(EBOX_HANDLE *h, char *buf, int size) { return copy_key(h, "velm_device_list", buf, size, 128); }

int has_device_list(EBOX_HANDLE *h) {
    char list[256] = {};
    // Reads into a buffer of its own, so the caller needs none; an empty value answers 0.
    return copy_key(h, "velm_device_list", list, sizeof list, 1) && list[0] ? 1 : 0;
}

int error_process_get(EBOX_HANDLE *h) {
    if (!h) return -1;
    const std::string value = info_key(h, "error_handle", 256);
    // Only the start of the value is compared, so text after "no" or "yes" does no harm. An absent
    // key gives an empty string, which is logged and answered with -1.
    if (value.rfind("no", 0) == 0) return 0;
    if (value.rfind("yes", 0) == 0) return 1;
    VELM_LOG(LOG_ERR, "value of [%s] is [%s]. Not right", "error_handle", value.c_str());
    return -1;
}

}  // namespace

// Needs a handle that is not null. fill_unit_slots runs this first and then replaces DiskListGet
// and ErrorProcessGet.
void fill_info_slots(EBOX_HANDLE *h) {
    h->VendorIdGet = vendor_id_get;
    h->DeviceIdGet = device_id_get;
    h->DiskListGet = disk_list_get;
    h->ErrorProcessGet = error_process_get;
    h->HasDeviceList = has_device_list;
}

}  // namespace velm::storage::ebox
