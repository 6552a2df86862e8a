// Private helpers of the shared-folder library: owners of records, database
// handles and the share lock, the database key, the bounded unpack, and the
// texts that the configuration and the plug-ins share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/named_lock.h"
#include "common/owners.h"
#include "velm/accounts/share.h"

namespace velm::share {

using DbPtr = velm::ShareDbOwner;

// VLIBC_LOCK_SMB held shared (readers) or exclusively (the update) for the
// scope's lifetime, taken with a 5-second limit.
class SmbLock {
public:
    enum Mode { Shared, Exclusive };
    explicit SmbLock(Mode mode);
    SmbLock(const SmbLock &) = delete;
    SmbLock &operator=(const SmbLock &) = delete;
    // False with VELMERR_LOCK when the lock was not had.
    bool ok() const { return lock_.held(); }
    // Releases now; false with VELMERR_UNLOCK when the release failed.
    bool release() { return lock_.release(); }

private:
    velm::NamedLock lock_;
};

// The share database opened for reading only (readers hold the share lock
// shared, and a read-only handle does no write-back work); a database that
// does not exist yet is created empty as VELMShareDBOpen does. Null with the
// record set (VELMERR_OPEN).
DbPtr open_for_reading();

// What every reader of the share database holds: the share lock taken
// shared, then the database opened for reading.
class ReadSession {
public:
    ReadSession() : lock_(SmbLock::Shared) {
        if (lock_.ok()) db_ = open_for_reading();
    }
    // Null when the lock or the open failed (the record says which).
    VELM_SHARE_DB *db() const { return db_.get(); }
    // Closes the database and releases the lock; false with VELMERR_UNLOCK.
    bool end() {
        db_.reset();
        return lock_.release();
    }

private:
    SmbLock lock_;
    DbPtr db_;
};

// The database key of a name: upper-cased UTF-8 (its NUL not counted);
// nullopt with the record set when it cannot be formed or is too long.
std::optional<std::string> db_key(const char *name);

// The record of a stored value without copying it: the texts point into
// the value (each NUL-terminated there). 0 or -1 (VELMERR_SHARE_VALUE).
int view(const char *value, size_t size, VELM_SHARE &out);
// What a listing needs of a stored value, in one pass: the name, the path
// and the status (every other field empty). 0 or -1 (VELMERR_SHARE_VALUE)
// for a value view() would refuse for its shape or its status.
int view_listed(const char *value, size_t size, VELM_SHARE &out);

// Unpacks a stored value of `size` bytes; no text is read past its end (the
// last number may end at the end of the value). 0 or -1 (VELMERR_SHARE_VALUE).
int unpack(const char *value, size_t size, VELM_SHARE **share);

// The texts of a record in field order, and its numbers.
inline const char *text_or_empty(const char *text) { return text ? text : ""; }

// Whether a share path holds the given path: both or neither under
// "@sharestore", and the path is the share path or below it.
bool path_in_share(std::string_view share_path, std::string_view path);

// The location kind of a path and its volume root.
int location_kind(const char *path);

// "yes" or "no".
inline const char *yes_no(bool on) { return on ? "yes" : "no"; }

// The encryption value of a configuration section for the status bits and
// browseable flag, or null for a share that is not encrypted.
const char *encryption_word(int status, int browseable);

// The appliance has no internal disks ("maxdisks" 0).
bool model_without_disks();

// Copies text into a caller's buffer; false with VELMERR_BUFFER_SMALL when it
// does not fit (the buffer is then emptied).
bool copy_out(std::string_view text, char *buf, int cb);

}  // namespace velm::share
