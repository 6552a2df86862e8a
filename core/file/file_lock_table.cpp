/*
 * Holds the process's table of named lock files, each row with a path, the bit that selects it and
 * the state of the current hold. Locking, the folder check and the closing in a child all walk
 * this one table, so a hold taken by one call is seen by the next.
 */
#include "core/internal.h"

namespace velm::core {

LockEntry *lock_table() {
    // A mask can select several locks: 0x30 takes lock_pw, then lock_gr. They are tried in row
    // order, not by bit value, so moving a row changes the order for every caller. The bits start
    // at 0x10, clear of the flock modes passed in the same argument, and run without a gap to
    // 0x80000000, so 32 bits have no room for another. The row with bit 0 ends every walk and must
    // stay last.
    static LockEntry table[] = {
        {nullptr, "/tmp/lock/lock_velminfo", 0x800, 0, 0},
        {nullptr, "/tmp/lock/lock_pw", 0x10, 0, 0},
        {nullptr, "/tmp/lock/lock_gr", 0x20, 0, 0},
        {nullptr, "/tmp/lock/lock_rc", 0x80, 0, 0},
        {nullptr, "/tmp/lock/lock_host", 0x100, 0, 0},
        {nullptr, "/tmp/lock/lock_smb", 0x40, 0, 0},
        {nullptr, "/tmp/lock/lock_exports", 0x200, 0, 0},
        {nullptr, "/tmp/lock/lock_nw", 0x400, 0, 0},
        {nullptr, "/tmp/lock/lock_apple", 0x1000, 0, 0},
        {nullptr, "/tmp/lock/lock_snmp", 0x2000, 0, 0},
        {nullptr, "/tmp/lock/lock_win", 0x4000, 0, 0},
        {nullptr, "/tmp/lock/lock_tapebkp", 0x8000, 0, 0},
        {nullptr, "/tmp/lock/lock_connect", 0x10000, 0, 0},
        {nullptr, "/tmp/lock/lock_usbidmap", 0x20000, 0, 0},
        {nullptr, "/tmp/lock/lock_duseruid", 0x40000, 0, 0},
        {nullptr, "/tmp/lock/lock_dusergid", 0x80000, 0, 0},
        {nullptr, "/tmp/lock/lock_fstab", 0x100000, 0, 0},
        {nullptr, "/tmp/lock/lock_hotswap", 0x200000, 0, 0},
        {nullptr, "/tmp/lock/lock_space", 0x400000, 0, 0},
        {nullptr, "/tmp/lock/lock_ttys1", 0x800000, 0, 0},
        {nullptr, "/tmp/lock/lock_srvmgr", 0x1000000, 0, 0},
        {nullptr, "/tmp/lock/lock_velmmount", 0x2000000, 0, 0},
        {nullptr, "/tmp/lock/lock_lunbkptask", 0x4000000, 0, 0},
        {nullptr, "/tmp/lock/lock_lunbkp_env", 0x8000000, 0, 0},
        {nullptr, "/tmp/lock/lock_pkg", 0x10000000, 0, 0},
        {nullptr, "/tmp/lock/lock_ftp_currlog", 0x20000000, 0, 0},
        {nullptr, "/tmp/lock/lock_sshd_refernce", 0x40000000, 0, 0},
        {nullptr, "/tmp/lock/lock_sftp_currlog", 0x80000000, 0, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    return table;
}

}  // namespace velm::core
