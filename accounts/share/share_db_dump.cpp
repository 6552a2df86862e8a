// Regenerating the file-sharing configuration from the share database.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/owners.h"
#include "common/rewrite.h"
#include "common/diag.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"

VELM_SOURCE_NAME("share_db_dump");

namespace {

// "nobody,<list>,nobody" or "nobody,nobody".
std::string framed(const std::string &list) { return "nobody," + list + (list.empty() ? "" : ",") + "nobody"; }

// The reserved sections of the current file, each with its keys.
bool dump_reserved_sections(FILE *out) {
    // The names come from the file that is about to be replaced, so this has to run before the
    // rewrite is committed.
    velm::SzListOwner names(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!names) return false;
    const int count = VLIBCFileEnumSection(VELM_SHARE_SMB_CONF, names.addr());
    if (count < 0) {
        // A first configuration has no reserved sections to keep.
        if (VLIBCErrGet() == VELMERR_OPEN && access(VELM_SHARE_SMB_CONF, F_OK) != 0) return true;
        VELM_LOG(LOG_ERR, "VLIBCFileEnumSection failed! [%s]" VELM_ERR_FMT, VELM_SHARE_SMB_CONF, VELM_ERR_ARGS);
        return false;
    }
    for (int i = 0; i < names->nItem; ++i) {
        const char *section = VLIBCSzListGet(names.get(), i);
        // Sections of any other type are left out here: shares are written anew from the database
        // by dump_share, and copying their old sections too would bring back deleted shares or
        // write a share twice.
        if (VELMShareSectionTypeGet(section) != 1) continue;
        velm::SzHashOwner keys(VLIBCSzHashAlloc(1024));
        if (!keys) return false;
        const int got = VLIBCFileGetSection(VELM_SHARE_SMB_CONF, section, keys.addr());
        if (got < 0) {
            VELM_LOG(LOG_ERR, "Failed to get section on %s:[%s]" VELM_ERR_FMT, VELM_SHARE_SMB_CONF, section,
                     VELM_ERR_ARGS);
            return false;
        }
        if (VLIBCSzHash2File(out, section, keys.get(), "\t%s = %s\n") != 0) {
            VELM_LOG(LOG_ERR, "Failed to add section on %s:[%s]" VELM_ERR_FMT, VELM_SHARE_SMB_CONF, section,
                     VELM_ERR_ARGS);
            return false;
        }
    }
    return true;
}

// One share's section, as its lines are read back by the section reader.
bool dump_share(FILE *out, const VELM_SHARE &s) {
    // The whole section is built in memory first, so a share that fails one of the checks below
    // has put none of its lines into the file.
    std::string text;
    auto line = [&text](const char *key, const std::string &value) {
        text += '\t';
        text += key;
        text += '=';
        text += value;
        text += '\n';
    };
    text += '[';
    text += s.szName;
    text += "]\n";
    // A forbidden share locks out the whole users group, so its real list moves to a key of its
    // own. With "bob" as the list, the lines are "forbidden=nobody,bob,nobody" and "invalid
    // users=nobody,@users,nobody"; without the status bit, the only one is "invalid
    // users=nobody,bob,nobody".
    if (s.status & VELM_SHARE_STATUS_FORBIDDEN) {
        line("forbidden", framed(s.szInvalidUsers));
        line("invalid users", "nobody,@users,nobody");
    } else {
        line("invalid users", framed(s.szInvalidUsers));
    }
    std::string valid = s.szReadList;
    // The comma goes in only between two lists that both have names, so "a,b" and "b,c" join to
    // "a,b,b,c", while an empty list on either side adds nothing.
    if (*s.szReadList && *s.szWriteList) valid += ',';
    valid += s.szWriteList;
    if (RemoveSameUsers(valid.data()) < 0) {
        VELM_LOG(LOG_ERR, "RemoveSameUsers() failed! velmerr=0x%04X, szUserList=[%s]", VLIBCErrGet(), valid.c_str());
        return false;
    }
    // RemoveSameUsers shortens the text in place, but the string keeps its old size. When
    // "a,b,b,c" shrinks from 7 characters to 5, the NUL and the old last character would still be
    // copied into the line without this cut.
    valid.resize(std::strlen(valid.c_str()));
    line("valid users", framed(valid));
    line("comment", std::string("\"") + s.szComment + "\"");
    line("path", s.szPath);
    line("guest ok", "yes");
    // With both low status bits set the share is written as not browseable, whatever its
    // browseable field says; one bit alone changes nothing here.
    const bool shown_pair = (s.status & 0x3) == 0x3;
    line("browseable", velm::share::yes_no(s.browseable && !shown_pair));
    // Without an encryption word none of the three encryption keys is written, so an autodecrypt
    // bit or a key length on such a share does not reach the file.
    if (const char *enc = velm::share::encryption_word(s.status, s.browseable)) {
        line("encryption", enc);
        if (s.status & VELM_SHARE_STATUS_AUTODECRYPT) line("autodecrypt", "yes");
        // Any key length other than 16 is written as 32, so an unset length of 0 reads back as 32.
        line("lenEncKey", s.keyLength == 16 ? "16" : "32");
    }
    struct Bit {
        const char *key;
        int bit;
    };
    static constexpr Bit kBits[] = {
        {"fileindex", VELM_SHARE_STATUS_FILEINDEX},         {"mediaindex", VELM_SHARE_STATUS_MEDIAINDEX},
        {"edit velmacl", VELM_SHARE_STATUS_ACL},            {"win share", VELM_SHARE_STATUS_WIN_SHARE},
        {"skip smb perm", VELM_SHARE_STATUS_SKIP_SMB_PERM}, {"enable recycle bin", VELM_SHARE_STATUS_RECYCLE},
        {"recycle bin admin only", VELM_SHARE_STATUS_RECYCLE_ADMIN},
        {"hide unreadable", VELM_SHARE_STATUS_HIDE_UNREADABLE},
    };
    // Each bit gets a line even when it is clear, with a "no" rather than a missing key.
    for (const Bit &b : kBits) line(b.key, velm::share::yes_no(s.status & b.bit));
    line("ftp disable list", velm::share::yes_no(s.ftpRestrict & VELM_SHARE_FTP_NO_LIST));
    line("ftp disable modify", velm::share::yes_no(s.ftpRestrict & VELM_SHARE_FTP_NO_MODIFY));
    line("ftp disable download", velm::share::yes_no(s.ftpRestrict & VELM_SHARE_FTP_NO_DOWNLOAD));
    line("read list", framed(s.szReadList));
    line("write list", framed(s.szWriteList));
    line("writeable", "yes");
    // Records are checked when stored; one that would still break a line
    // (written by another program) fails the dump instead of the file.
    for (const char *t : {s.szName, s.szComment, s.szPath, s.szInvalidUsers, s.szReadList, s.szWriteList}) {
        if (std::strpbrk(t, "\r\n")) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            return false;
        }
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return false;
    }
    return true;
}

}  // namespace

// Rewrites the list in its own buffer, which must be writable. The result is 1 after a rewrite and
// 0 for an empty list; on failure the buffer is unchanged, since it is written only in the last
// step.
extern "C" int RemoveSameUsers(char *szUserList) {
    if (!szUserList) {
        VELM_LOG(LOG_ERR, "szUserList is NULL!!\n");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (!*szUserList) return 0;
    velm::SzHashOwner seen(VLIBCSzHashAlloc(1024));
    velm::SzListOwner keys(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!seen || !keys) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // Exact duplicates collapse; the order is the hash's.
    bool ok = true;
    // Cuts the list at its commas and uses each item as a hash key, so a repeated name lands on
    // the same entry. Empty items are dropped: "a,,b,a" leaves the keys a and b. Names are
    // compared as they stand, with no trimming of blanks.
    for (char *p = szUserList; ok;) {
        char *comma = std::strchr(p, ',');
        const std::string item(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        if (!item.empty() && VLIBCSzHashSetValue(seen.addr(), item.c_str(), "") < 0) ok = false;
        if (!comma) break;
        p = comma + 1;
    }
    if (ok && VLIBCSzHashEnumKey(seen.get(), keys.addr()) < 0) ok = false;
    if (!ok) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    std::string joined;
    for (int i = 0; i < keys->nItem; ++i) {
        if (i) joined += ',';
        joined += VLIBCSzListGet(keys.get(), i);
    }
    // Never longer than the list it came from.
    std::memcpy(szUserList, joined.c_str(), joined.size() + 1);
    return 1;
}

// Writes the reserved sections first and then one section per share, in cursor order. The walk
// moves the handle's own cursor, so a caller that is stepping through the same handle with
// VELMShareDBCursorGet loses its place.
extern "C" int VELMShareDBDump(VELM_SHARE_DB *pDb) {
    if (!pDb || !pDb->pBdb) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The new file is written beside the old one and renamed over it once
    // complete and synced; on any failure the old file stays as it was.
    velm::Rewrite::Options options;
    options.mode = 0644;
    options.source = kVelmSourceName;
    velm::Rewrite rewrite(VELM_SHARE_SMB_CONF, options);
    if (!rewrite.open(velm::Rewrite::Missing::RealOwner0644)) return -1;
    FILE *out = rewrite.out();
    if (!dump_reserved_sections(out)) {
        VELM_LOG(LOG_ERR, "Failed to ReservedSectionDump." VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    VLIBC_BDB *bdb = pDb->pBdb;
    // Earlier reads may have left the cursor anywhere; without this the dump would start there and
    // drop the shares before it.
    if (VLIBCBdbCursorSetType(bdb, VLIBC_BDB_CURSOR_FIRST) != 0) {
        VELM_LOG(LOG_ERR, "VLIBCBdbCursorSetType() failed, velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    void *key = nullptr, *data = nullptr;
    size_t cb_key = 0, cb_data = 0;
    VELM_SHARE *share = nullptr;
    bool ok = true;
    for (;;) {
        if (VLIBCBdbCursorGet(bdb, 0, &key, &cb_key, &data, &cb_data) != 0) {
            // Only the end of the records counts as success. Any other read error must fail the
            // dump, or a file with just some of the shares would replace the complete one.
            ok = VLIBCErrGet() == VELMERR_DB_END;
            break;
        }
        // The cursor is moved on before any record is skipped; otherwise a skipped first record
        // would be read again without end.
        if (VLIBCBdbCursorSetType(bdb, VLIBC_BDB_CURSOR_NEXT) != 0) {
            VELM_LOG(LOG_ERR, "VLIBCBdbCursorSetType() failed, velmerr=0x%04X", VLIBCErrGet());
            ok = false;
            break;
        }
        if (!key || cb_key == 0) {
            VELM_LOG(LOG_WARNING, "VLIBCBdbCursorGet() get a NULL key!");
            continue;
        }
        // Keys are stored with their final NUL, which the length counts; strnlen drops it and also
        // stays within a key that lacks one.
        const std::string k(static_cast<const char *>(key), strnlen(static_cast<const char *>(key), cb_key));
        // Keys that start with '#' are not dumped as shares, whatever follows the sign; a reserved
        // name after it only adds a warning.
        if (k[0] == '#') {
            if (VELMShareSectionTypeGet(k.c_str() + 1) == 1) {
                VELM_LOG(LOG_WARNING, "Share DB has useless reserved section[%s]!" VELM_ERR_FMT, k.c_str() + 1,
                         VELM_ERR_ARGS);
            }
            continue;
        }
        // A record that is empty or does not unpack fails the whole dump, whereas VELMShareEnum
        // skips it: a configuration written without it would drop the share.
        if (!data || cb_data == 0) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            ok = false;
        } else if (velm::share::unpack(static_cast<const char *>(data), cb_data, &share) != 0) {
            VELM_LOG(LOG_ERR, "VELMShareDBUnPack() failed!! velmerr=0x%04X", VLIBCErrGet());
            ok = false;
        } else if (!dump_share(out, *share)) {
            ok = false;
        }
        if (!ok) {
            VELM_LOG(LOG_ERR, "GeneralSectionDump() failed!! key=%s, velmerr=0x%04X", k.c_str(), VLIBCErrGet());
            break;
        }
    }
    // The same share, key and data are handed to every round of the loop, so they are freed once
    // here, on success and failure alike.
    VELMShareFree(share);
    VLIBCBdbDataFree(key);
    VLIBCBdbDataFree(data);
    if (!ok) return -1;
    // Written text may still sit in the stream's buffer, so a full disk can first show here; it
    // has to be noticed before the commit.
    if (std::fflush(out) != 0) {
        VELM_LOG(LOG_ERR, "fflush failed!! errno=%d/%m", errno);
        return VLIBC_FAIL(VELMERR_WRITE);
    }
    return rewrite.commit() ? 0 : -1;
}
