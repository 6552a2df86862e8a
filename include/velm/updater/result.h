/* The updater's result codes: the exit status of `updater` and, negated,
 * the value of its last progress record. Named after what failed; two
 * failures of different phases share 19 and 20. */
#ifndef VELM_UPDATER_RESULT_H
#define VELM_UPDATER_RESULT_H

typedef enum {
    UPDT_OK = 0,
    UPDT_ERR_OPEN_START_DIR = 1,       /* the starting directory could not be opened */
    UPDT_ERR_RETURN_START_DIR = 2,     /* the return to it at clean-up failed (replaces any other code) */
    UPDT_ERR_ENTER_PACKAGE_DIR = 3,    /* changing into the package directory failed */
    UPDT_ERR_MOUNT_SYSTEM = 5,         /* mounting the system partition on "/tmpRoot" failed */
    UPDT_ERR_INSTALLED_VERSION = 6,    /* the installed version file is unreadable or bad */
    UPDT_ERR_PACKAGE_VERSION = 7,      /* the package's "VERSION" file is missing or bad */
    UPDT_ERR_INSTALLED_MODEL = 8,      /* the installed model key is unreadable */
    UPDT_ERR_PACKAGE_MODEL = 9,        /* the package's model key is unreadable */
    UPDT_ERR_NOT_NEWER = 10,           /* the package build is not newer than the installed one */
    UPDT_ERR_OTHER_MODEL = 12,         /* the package is for another model */
    UPDT_ERR_MAJOR_TOO_OLD = 13,       /* a major version below 2 */
    UPDT_ERR_BACKUP = 15,              /* the backup of the flash partitions failed */
    UPDT_ERR_NO_SPACE = 16,            /* not enough space on the system partition or a data volume */
    UPDT_ERR_READ_FIS_DIRECTORY = 18,  /* reading the FIS directory failed */
    UPDT_ERR_BOOT_LOADER_SCRIPT = 19,  /* the boot-loader script could not be started */
    UPDT_ERR_PATCH_PLAN = 19,          /* the flash patch plan failed */
    UPDT_ERR_INSTALLED_TOO_OLD = 20,   /* the installed version is too old for this package */
    UPDT_ERR_FLASH_WRITE = 20,         /* writing the flash failed */
    UPDT_ERR_NO_MEMORY = 21,           /* no memory for the FIS directory copy */
    UPDT_ERR_MTD_BUFFER = 23,          /* the maker's call for the MTD driver buffer failed */
    UPDT_ERR_ROOT_ARCHIVE = 26,        /* moving or extracting the root-file-system archive failed */
    UPDT_ERR_USAGE = -1                /* a bad option, -d outside a network install, a failed configuration upgrade */
} UPDT_RESULT;

#endif
