/* A stand-in for the closed high-availability library, built for tests and
 * installed at its path. Every call is appended to /tmp/velmha.log with the
 * caller's nice value and I/O priority; answers come from /tmp/velmha.conf
 * (key=value lines: init, result, heartbeat, drbd, partsize2, partsize3).
 * Built with VELMHA_PARTIAL it lacks VELMHASpaceExpandResize. Calls are
 * also appended to /tmp/layer_events.log, which the layer tests share with
 * the other stand-ins to see the order of events. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

static void log_event(const char *fmt, ...) {
    FILE *log = fopen("/tmp/velmha.log", "a");
    if (log == NULL) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(log, fmt, ap);
    va_end(ap);
    fputc('\n', log);
    fclose(log);
}

static void log_call(const char *name, const char *detail) {
    int nice = getpriority(PRIO_PROCESS, 0);
    long ioprio = syscall(SYS_ioprio_get, 1, getpid());
    log_event("%s %s nice=%d ioprio=%ld", name, detail, nice, ioprio);
    /* The layer tests' common record of events across the stand-ins. */
    FILE *events = fopen("/tmp/layer_events.log", "a");
    if (events != NULL) {
        fprintf(events, "ha %s %s\n", name, detail);
        fclose(events);
    }
}

static int conf_text(const char *key, char *buf, size_t size) {
    FILE *conf = fopen("/tmp/velmha.conf", "r");
    char line[256];
    size_t len = strlen(key);
    int found = 0;
    if (conf == NULL) return 0;
    while (fgets(line, sizeof line, conf) != NULL) {
        if (strncmp(line, key, len) == 0 && line[len] == '=') {
            line[strcspn(line, "\n")] = '\0';
            snprintf(buf, size, "%s", line + len + 1);
            found = 1;
        }
    }
    fclose(conf);
    return found;
}

static long long conf_number(const char *key, long long fallback) {
    char text[64];
    return conf_text(key, text, sizeof text) ? strtoll(text, NULL, 10) : fallback;
}

__attribute__((constructor)) static void loaded(void) { log_event("load"); }
__attribute__((destructor)) static void unloaded(void) { log_event("unload"); }

int HAEnvPathInit(void) {
    log_event("HAEnvPathInit");
    return (int)conf_number("init", 0);
}

int HAGetHeartbeatIF(char *buf, int len) {
    log_call("HAGetHeartbeatIF", "-");
    char name[64] = "eth1";
    conf_text("heartbeat", name, sizeof name);
    snprintf(buf, (size_t)len, "%s", name);
    return (int)conf_number("result", 0);
}

int VELMDrbdNameGet(const void *space, char *buf, int len) {
    (void)space;
    log_call("VELMDrbdNameGet", "-");
    char name[64] = "/dev/drbd0";
    conf_text("drbd", name, sizeof name);
    snprintf(buf, (size_t)len, "%s", name);
    return (int)conf_number("result", 0);
}

int VELMHASpaceCreate(const void *space, const char *device) {
    (void)space;
    log_call("VELMHASpaceCreate", device);
    return (int)conf_number("result", 0);
}

int VELMHASpaceDelete(const void *space) {
    (void)space;
    log_call("VELMHASpaceDelete", "-");
    return (int)conf_number("result", 0);
}

#ifndef VELMHA_PARTIAL
int VELMHASpaceExpandResize(const void *space, const char *device) {
    (void)space;
    log_call("VELMHASpaceExpandResize", device);
    return (int)conf_number("result", 0);
}
#endif

int VELMHADumpDiskConf(void *arg) {
    log_call("VELMHADumpDiskConf", arg == NULL ? "null" : "arg");
    return (int)conf_number("result", 0);
}

unsigned long long VELMHAGetPartitionSize(const char *disk, int partNo) {
    char key[32], detail[128];
    snprintf(detail, sizeof detail, "%s %d", disk, partNo);
    log_call("VELMHAGetPartitionSize", detail);
    snprintf(key, sizeof key, "partsize%d", partNo);
    return (unsigned long long)conf_number(key, 0);
}
