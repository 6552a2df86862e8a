/* Named locks: one flock'ed file under "/tmp/lock/" per bit. */
#ifndef VELM_CORE_LOCK_H
#define VELM_CORE_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Lock bits, listed in the order in which they are taken. */
#define VLIBC_LOCK_VELMINFO       0x800u
#define VLIBC_LOCK_PW             0x10u
#define VLIBC_LOCK_GR             0x20u
#define VLIBC_LOCK_RC             0x80u
#define VLIBC_LOCK_HOST           0x100u
#define VLIBC_LOCK_SMB            0x40u
#define VLIBC_LOCK_EXPORTS        0x200u
#define VLIBC_LOCK_NW             0x400u
#define VLIBC_LOCK_APPLE          0x1000u
#define VLIBC_LOCK_SNMP           0x2000u
#define VLIBC_LOCK_WIN            0x4000u
#define VLIBC_LOCK_TAPEBKP        0x8000u
#define VLIBC_LOCK_CONNECT        0x10000u
#define VLIBC_LOCK_USBIDMAP       0x20000u
#define VLIBC_LOCK_DUSERUID       0x40000u
#define VLIBC_LOCK_DUSERGID       0x80000u
#define VLIBC_LOCK_FSTAB          0x100000u
#define VLIBC_LOCK_HOTSWAP        0x200000u
#define VLIBC_LOCK_SPACE          0x400000u
#define VLIBC_LOCK_TTYS1          0x800000u
#define VLIBC_LOCK_SRVMGR         0x1000000u
#define VLIBC_LOCK_VELMMOUNT      0x2000000u
#define VLIBC_LOCK_LUNBKPTASK     0x4000000u
#define VLIBC_LOCK_LUNBKP_ENV     0x8000000u
#define VLIBC_LOCK_PKG            0x10000000u
#define VLIBC_LOCK_FTP_CURRLOG    0x20000000u
#define VLIBC_LOCK_SSHD_REFERNCE  0x40000000u
#define VLIBC_LOCK_SFTP_CURRLOG   0x80000000u

/* flock modes in the low four bits of the VLIBCFileLock argument. */
#define VLIBC_LOCK_MODE_SHARED    0x1u
#define VLIBC_LOCK_MODE_EXCLUSIVE 0x2u
#define VLIBC_LOCK_MODE_NONBLOCK  0x4u
#define VLIBC_LOCK_MODE_MASK      0xFu

/* Makes sure "/tmp/lock/" and every lock file exist; 0 or -1. */
int VLIBCFileLockCheckDir(void);
/* Takes all selected locks or none. timeout in seconds: 0 one try, -1 no
 * limit, n retried every 50 ms for n seconds. 0 or -1 (VELMERR_LOCK). */
int VLIBCFileLock(unsigned bits, int timeout);
/* Releases one hold of each selected lock; 0 or -1. */
int VLIBCFileUnlock(unsigned bits);
/* For a forked child: closes every lock file without unlocking; 0 or -1. */
int VLIBCFileLockCloseAll(void);

#ifdef __cplusplus
}
#endif

#endif
