// How the service control asks whether a shared folder may be used.
// Shared folders belong to velm_accounts, a library above this one, so the
// look-up is put in place from there (accounts/share/service_share_check.cpp)
// when a program is loaded; with none in place no shared folder counts.
#pragma once

namespace velm::svc {

// True when the shared folder exists and may be used.
using ShareUsable = bool (*)(const char *name);

void set_share_usable(ShareUsable usable);

}  // namespace velm::svc
