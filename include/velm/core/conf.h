/* Appliance settings: "/etc/velminfo.conf" and "/etc.defaults/velminfo.conf". */
#ifndef VELM_CORE_CONF_H
#define VELM_CORE_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets a current value under the settings lock; 0, or -1 (the file is as
 * it was, unless only the unlock failed). */
int VLIBCConfInfoSetKeyValue(const char *szKey, const char *szValue);
/* The model's `maxdisks`, 0 when it cannot be read. */
int VLIBCConfMaxdisksGet(void);
/* 1 when the factory value of the key is "yes" (any case), else 0. */
int VLIBCConfDefaultsKeyIsYes(const char *szKey);
/* Model features, asked once per process: 1 yes, 0 no. */
int VLIBCConfSupportRaid(void);
int VLIBCConfSupportRaidGroup(void);
int VLIBCConfSupportUbifsVolume(void);
/* Copies the current value of the key into "/tmp/<key>"; 0 or -1. */
int VLIBCConfInfoCopyKeyvalToTmp(const char *szKey);
/* Reads the first line of "/tmp/<key>" when root made that file (its own
 * regular file, one name, writable by no one else); 0, or -1 (errno EPERM:
 * a file is there that root did not make). */
int VLIBCConfInfoGetKeyvalFromTmp(const char *szKey, char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif

#endif
