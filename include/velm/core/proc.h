/* Process helpers: fork with child set-up flags, run-and-wait, the timed run,
 * pid files, the process record and process-list searches. */
#ifndef VELM_CORE_PROC_H
#define VELM_CORE_PROC_H

#include <sys/types.h>

/* The argument lists of the run helpers end with a null pointer; the
 * compiler refuses a call that forgets it. */
#if defined(__GNUC__)
#define VELM_SENTINEL __attribute__((sentinel))
#else
#define VELM_SENTINEL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Child set-up bits of VLIBCProcFork; the child applies them in the order
 * CLEAR_ENV, lock files closed, NULL_IO, CLOSE_FDS, DETACH, NEW_SESSION,
 * CHDIR_ROOT. The lock files are closed in every child of the fork helpers,
 * CLOSE_LOCKS or not: a child that goes on working must not keep its
 * parent's locks. */
typedef enum {
    VLIBC_PROC_FORK_NULL_IO = 0x1,      /* stdin, stdout, stderr on "/dev/null" */
    VLIBC_PROC_FORK_CLOSE_LOCKS = 0x2,  /* close the named-lock files (always done) */
    VLIBC_PROC_FORK_CLOSE_FDS = 0x4,    /* close the lock files and every descriptor from 3 up */
    VLIBC_PROC_FORK_CLEAR_ENV = 0x8,    /* empty environment but PATH */
    VLIBC_PROC_FORK_CHDIR_ROOT = 0x10,  /* working directory "/" */
    VLIBC_PROC_FORK_NEW_SESSION = 0x20, /* setsid */
    VLIBC_PROC_FORK_DETACH = 0x40       /* double fork: the grandchild goes on */
} VLIBC_PROC_FORK;

/* The flags VLIBCExecWait runs with. */
#define VLIBC_PROC_FORK_EXEC_WAIT 0x3b

/* A process as read from "/proc/<pid>/status". */
typedef struct {
    int pid;
    int ppid;
    char szName[16];
    char state;
    int uid;  /* real */
    int gid;  /* real */
    int euid;
    int egid;
} VLIBC_PROC_INFO;

/* Forks and sets the child up by the flags: the child's pid in the parent
 * (with DETACH: 1 when the middle child ended well, else -1), 0 in the child
 * (or grandchild), -1 with VELMERR_FORK when fork fails. */
int VLIBCProcFork(int flags);
/* Fork with the child's standard streams on "/dev/null": as fork(2). */
int VLIBCProcForkCloseIO(void);
/* Detached child: 1 in the parent, 0 in the grandchild, -1 on failure. */
int VLIBCProcForkNoWaitChild(void);

/* Runs the program (no PATH search) with the arguments up to a null pointer
 * and waits: its exit status, or -1 with VELMERR_EXEC. */
int VLIBCProcExecl(const char *szPath, int flags, ...) VELM_SENTINEL;
/* VLIBCProcExecl with VLIBC_PROC_FORK_EXEC_WAIT; at most four arguments. */
int VLIBCExecWait(const char *szPath, ...) VELM_SENTINEL;
/* argv[0] is the program name; with bWait the exit status, else 0 once started. */
int VLIBCProcExecv(const char *szPath, char *const argv[], int bWait);
/* Exit status; 0 with VELMERR_TIMEOUT in the error record after a timeout,
 * when the program's whole process group (it leads its own session) has
 * been sent SIGTERM and then SIGKILL. */
int VLIBCProcTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...) VELM_SENTINEL;

/* 1 when the process exists (signal 0 reaches it, or EPERM), else 0. */
int VLIBCProcPidIsAlive(pid_t pid);
/* Writes this process's pid to the file (truncated; a link is not
 * followed): 0, or -1 (the file may then be empty). */
int VLIBCProcPidFileWrite(const char *szPath);
/* The pid in the file; 0 when it holds none; -1 unreadable. */
int VLIBCProcPidFileRead(const char *szPath);
/* Sends the signal to the file's pid: 0, or -1 with the error record set. */
int VLIBCProcSignalByPidFile(const char *szPath, int sig);
/* 1 when the file's process can be signalled, else 0. */
int VLIBCProcPidFileIsAlive(const char *szPath);

/* 0 and a new record (free with VLIBCProcInfoFree), or -1. */
int VLIBCProcGetByPid(int pid, VLIBC_PROC_INFO **ppInfo);
/* Fills the record from "/proc/<pid>/status" of its pid: 0 or -1. */
int VLIBCProcStatusParse(VLIBC_PROC_INFO *pInfo);
/* Frees the record (NULL allowed); returns NULL. */
VLIBC_PROC_INFO *VLIBCProcInfoFree(VLIBC_PROC_INFO *pInfo);

/* 1 when the kernel module is loaded, 0 when not, -1 on an error. */
int VLIBCProcModuleIsLoad(const char *szModule);

/* Number of processes whose ps line matches the name; at most cPids pids stored. */
int VLIBCPs(const char *szName, int *pPids, int cPids);
/* 1 when a process of that name runs (VLIBCPs), else 0. */
int VLIBCProcIsProcAlive(const char *szName);
/* 1 when a line of the process list holds the name, else 0. */
int VLIBCProcNameInPs(const char *szName);

#ifdef __cplusplus
}
#endif

#endif
