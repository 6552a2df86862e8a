/* The accounts, directory services and shared folders library. */
#ifndef VELM_ACCOUNTS_H
#define VELM_ACCOUNTS_H

#include "velm/accounts/datalocation.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/domain_ug.h"
#include "velm/accounts/ea.h"
#include "velm/accounts/group.h"
#include "velm/accounts/index.h"
#include "velm/accounts/nss.h"
#include "velm/accounts/share.h"
#include "velm/accounts/user.h"

#endif
