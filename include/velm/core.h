/* The core runtime library. */
#ifndef VELM_CORE_H
#define VELM_CORE_H

#include "velm/core/error.h"
#include "velm/core/strlist.h"
#include "velm/core/strhash.h"
#include "velm/core/str.h"
#include "velm/core/unicode.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/conf.h"
#include "velm/core/eventtext.h"
#include "velm/core/proc.h"
#include "velm/core/bdb.h"
#include "velm/core/base64.h"
#include "velm/core/stat.h"

#endif
