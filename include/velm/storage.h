/* The storage library. */
#ifndef VELM_STORAGE_H
#define VELM_STORAGE_H

#include "velm/storage/fs.h"
#include "velm/storage/disk.h"
#include "velm/storage/ebox.h"
#include "velm/storage/volume.h"
#if __has_include("velm/storage/raid.h")
#include "velm/storage/raid.h"
#endif
#if __has_include("velm/storage/partition.h")
#include "velm/storage/partition.h"
#endif
#if __has_include("velm/storage/ha.h")
#include "velm/storage/ha.h"
#endif

#include "velm/storage/lvm.h"
#include "velm/storage/space_lock.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"
#include "velm/storage/volume_mount.h"
#include "velm/storage/space_plan.h"
#include "velm/storage/space_hybrid.h"

#endif
