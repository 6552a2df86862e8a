// The table of service-control operations the membership calls (see
// service_seam.cpp): the library's service control unless a test put its
// own in place.
#pragma once

namespace velm::domain {

struct ServiceOps {
    int (*pause)(const char *service, const char *reason);
    int (*resume)(const char *service, const char *reason);
    int (*start)(const char *service);
    int (*stop)(const char *service);
};

// Puts the operations in place; the previous ones.
ServiceOps set_service_ops(const ServiceOps &ops);

}  // namespace velm::domain
