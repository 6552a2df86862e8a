// Owners of the resources every subsystem handles: a descriptor, a stdio
// stream, a directory stream, a malloc'd block, the library's own records
// that more than one area holds (the string list, the string hash, the
// scheduled-task record, the share record, the plug-in set, the firewall
// service list) and database handles (a Berkeley DB file; the user, secret,
// group and share databases). Each closes or frees what it holds when it
// goes out of scope, unless released. A record that one area alone holds has
// its owner in that area's internal.h, declared the same way.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "velm/accounts/group.h"
#include "velm/accounts/share.h"
#include "velm/accounts/user.h"
#include "velm/core/bdb.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/scheduler/task.h"
#include "velm/services/firewall.h"
#include "velm/services/plugin.h"

namespace velm {

// An owned file descriptor (-1: none).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes what it held (the close result is not wanted: use close()).
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Gives the descriptor up to the caller.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and tells whether the close succeeded (a write's last error
    // may only show here). Closing nothing succeeds.
    bool close() {
        int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

// An owned pointer released with `Free` (a function object). addr() hands the
// pointer's address to the calls that allocate or grow a block through `T **`
// (VLIBCSzListPush(&list, ...)): what the call leaves there is owned.
template <class T, class Free>
class Owner {
public:
    Owner() = default;
    Owner(std::nullptr_t) {}
    explicit Owner(T *p) : p_(p) {}
    ~Owner() { reset(); }
    Owner(Owner &&other) noexcept : p_(other.release()) {}
    Owner &operator=(Owner &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    template <class U = T>
    U &operator*() const {
        return *p_;
    }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Owner &owner, std::nullptr_t) { return owner.p_ == nullptr; }
    // The address of the owned pointer; the block there is not freed first.
    T **addr() { return &p_; }
    void reset(T *p = nullptr) {
        if (p_ && p_ != p) Free{}(p_);
        p_ = p;
    }
    T *release() { return std::exchange(p_, nullptr); }

private:
    T *p_ = nullptr;
};

struct MallocFree {
    void operator()(void *p) const { std::free(p); }
};
struct FileClose {
    void operator()(FILE *fp) const { std::fclose(fp); }
};
struct DirClose {
    void operator()(DIR *dir) const { closedir(dir); }
};
struct SzListFree {
    void operator()(VLIBCSzList *list) const { VLIBCSzListFree(list); }
};
struct SzHashFree {
    void operator()(VLIBCSzHash *hash) const { VLIBCSzHashFree(hash); }
};
struct SchedTaskFree {
    void operator()(VELM_SCHED_TASK *task) const { VELMSchedTaskFree(task); }
};
struct SchedTaskListFree {
    void operator()(VELM_SCHED_TASK *list) const { VELMSchedTaskListFree(&list); }
};
struct BdbClose {
    void operator()(VLIBC_BDB *db) const { VLIBCBdbClose(db); }
};
struct ShareFree {
    void operator()(VELM_SHARE *share) const { VELMShareFree(share); }
};
struct PluginExit {
    void operator()(VLIB_PLUGIN *plugin) const { VLIBPluginExit(plugin); }
};
struct FwServiceListFree {
    void operator()(VELM_FW_SERVICE *list) const { VELMFirewallServiceFree(list); }
};
struct UserDbClose {
    void operator()(VELM_USER_DB *db) const { VELMUserDbClose(db); }
};
struct UserSecretDbClose {
    void operator()(VELM_USER_SECRET_DB *db) const { VELMUserSecretDbClose(db); }
};
struct GroupDbClose {
    void operator()(VELM_GROUP_DB *db) const { VELMGroupDbClose(db); }
};
struct ShareDbClose {
    void operator()(VELM_SHARE_DB *db) const { VELMShareDBClose(db); }
};

// A block from malloc, calloc or strdup (and the records the library hands
// out as one such block).
template <class T>
using MallocOwner = Owner<T, MallocFree>;
// A stdio stream. For a stream written to, check `std::fclose(f.release())`.
using UniqueFile = Owner<FILE, FileClose>;
using UniqueDir = Owner<DIR, DirClose>;
using SzListOwner = Owner<VLIBCSzList, SzListFree>;
using SzHashOwner = Owner<VLIBCSzHash, SzHashFree>;
// One task record; a list of them (linked through pNext) in the second.
using SchedTaskOwner = Owner<VELM_SCHED_TASK, SchedTaskFree>;
using SchedTaskListOwner = Owner<VELM_SCHED_TASK, SchedTaskListFree>;
using ShareOwner = Owner<VELM_SHARE, ShareFree>;
// A plug-in set from VLIBPluginInit (the share plug-ins' too).
using PluginOwner = Owner<VLIB_PLUGIN, PluginExit>;
// A firewall service list (linked through pNext).
using FwServiceListOwner = Owner<VELM_FW_SERVICE, FwServiceListFree>;
// A Berkeley DB file; the account and share databases (each with its files).
using BdbOwner = Owner<VLIBC_BDB, BdbClose>;
using UserDbOwner = Owner<VELM_USER_DB, UserDbClose>;
using UserSecretDbOwner = Owner<VELM_USER_SECRET_DB, UserSecretDbClose>;
using GroupDbOwner = Owner<VELM_GROUP_DB, GroupDbClose>;
using ShareDbOwner = Owner<VELM_SHARE_DB, ShareDbClose>;

}  // namespace velm
