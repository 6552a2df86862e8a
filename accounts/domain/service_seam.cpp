// The service control that the membership drives: pausing and resuming the
// file services with a reason, starting and stopping winbindd. It goes
// through one table so that the library's service control takes its place
// in one spot, and so that tests can watch the calls.
#include "service_seam.h"

#include "common/diag.h"
#include "internal.h"
#include "velm/core/error.h"

VELM_SOURCE_NAME("win_service");

namespace velm::domain {

namespace {

int not_available(const char *, const char *) { return VLIBC_FAIL(VELMERR_NOT_SUPPORTED); }
int not_available1(const char *) { return VLIBC_FAIL(VELMERR_NOT_SUPPORTED); }

ServiceOps g_ops{not_available, not_available, not_available1, not_available1};

}  // namespace

ServiceOps set_service_ops(const ServiceOps &ops) {
    ServiceOps old = g_ops;
    g_ops = ops;
    return old;
}

int service_pause(const char *service, const char *reason) { return g_ops.pause(service, reason); }
int service_resume(const char *service, const char *reason) { return g_ops.resume(service, reason); }
int service_start(const char *service) { return g_ops.start(service); }
int service_stop(const char *service) { return g_ops.stop(service); }

}  // namespace velm::domain
