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
 * CLEAR_ENV, lock files closed (CLOSE_LOCKS or CLOSE_FDS), NULL_IO, CLOSE_FDS,
 * DETACH, NEW_SESSION, CHDIR_ROOT. */
typedef enum {
    VLIBC_PROC_FORK_NULL_IO = 0x1,      /* stdin, stdout, stderr on "/dev/null" */
    VLIBC_PROC_FORK_CLOSE_LOCKS = 0x2,  /* close the named-lock files */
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

int VLIBCProcFork(int flags);
int VLIBCProcForkCloseIO(void);
int VLIBCProcForkNoWaitChild(void);

/* Runs the program (no PATH search) with the arguments up to a null pointer
 * and waits: its exit status, or -1 with VELMERR_EXEC. */
int VLIBCProcExecl(const char *szPath, int flags, ...) VELM_SENTINEL;
/* VLIBCProcExecl with VLIBC_PROC_FORK_EXEC_WAIT; at most four arguments. */
int VLIBCExecWait(const char *szPath, ...) VELM_SENTINEL;
/* argv[0] is the program name; with bWait the exit status, else 0 once started. */
int VLIBCProcExecv(const char *szPath, char *const argv[], int bWait);
/* Exit status; 0 with VELMERR_TIMEOUT in the error record after a timeout. */
int VLIBCProcTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...) VELM_SENTINEL;

int VLIBCProcPidIsAlive(pid_t pid);
int VLIBCProcPidFileWrite(const char *szPath);
int VLIBCProcPidFileRead(const char *szPath);
int VLIBCProcSignalByPidFile(const char *szPath, int sig);
int VLIBCProcPidFileIsAlive(const char *szPath);

int VLIBCProcGetByPid(int pid, VLIBC_PROC_INFO **ppInfo);
int VLIBCProcStatusParse(VLIBC_PROC_INFO *pInfo);
VLIBC_PROC_INFO *VLIBCProcInfoFree(VLIBC_PROC_INFO *pInfo);

int VLIBCProcModuleIsLoad(const char *szModule);

/* Number of processes whose ps line matches the name; at most cPids pids stored. */
int VLIBCPs(const char *szName, int *pPids, int cPids);
int VLIBCProcIsProcAlive(const char *szName);
int VLIBCProcNameInPs(const char *szName);

#ifdef __cplusplus
}
#endif

#endif
