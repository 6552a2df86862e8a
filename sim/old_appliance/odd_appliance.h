// The old appliance as old appliances really are: over the tidy one, files
// with a section or a key twice, kept as root's own links, with CRLF line
// ends or no final line feed, empty, a folder where a file belongs, bytes
// that are no UTF-8, and passwords whose scrambled bytes hold a 0 byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "old_appliance/old_appliance.h"
#include "velm/core/base64.h"

namespace velm::sim::old_appliance {

// The secrets the odd appliance holds, as its readers see them.
struct OddSecrets {
    std::string event;          // the event mail password, stored in plain
    std::string sms;            // the SMS password the older form kept
    std::string ddns_korvalen;  // the first of two "Korvalen" sections
    std::string ddns_dnspod;    // the last of two "passwd" lines
    std::string chap, mutual;   // the first of two sections of one target
};

// Where the files kept as root's own links lead.
inline constexpr char kIscsiLinked[] = "/usr/velm/etc/iscsi/iscsi_target.conf";
inline constexpr char kDdnsLinked[] = "/etc/ddns/ddns.conf";
inline constexpr char kSmsLinked[] = "/usr/velm/etc/sms/velmsms.conf";
inline constexpr char kSettingsLinked[] = "/etc/settings/velminfo.conf";

namespace detail {

inline std::string scrambled(const std::string &plain) {
    std::string out(plain.size(), '\0');
    int cb = static_cast<int>(out.size());
    must(VELMBufCrypt(plain.data(), static_cast<int>(plain.size()), out.data(), &cb) == 0, "scramble");
    return out;
}

// The first password of `stem` and a number whose scrambled bytes hold a 0
// byte before their last one.
inline std::string scrambled_to_zero(const std::string &stem) {
    for (int n = 0;; ++n) {
        const std::string plain = stem + std::to_string(n);
        const size_t zero = scrambled(plain).find('\0');
        if (zero != std::string::npos && zero + 1 < plain.size()) return plain;
    }
}

inline std::string read(const std::string &path) {
    std::string content;
    FILE *f = std::fopen(path.c_str(), "rb");
    must(f != nullptr, path);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
    std::fclose(f);
    return content;
}

inline void write(const std::string &path, const std::string &content) {
    sh("mkdir -p \"$(dirname '" + path + "')\" && rm -rf '" + path + "'");
    FILE *f = std::fopen(path.c_str(), "wb");
    must(f && std::fwrite(content.data(), 1, content.size(), f) == content.size() && std::fclose(f) == 0, path);
}

inline std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

}  // namespace detail

// Lays the tidy old appliance, then the odd files over it.
inline OddSecrets lay_odd(const std::string &from = tree()) {
    using detail::write;
    lay(from);
    OddSecrets s;
    s.event = detail::scrambled_to_zero("mail-");
    const std::string sms = detail::scrambled_to_zero("sms-");
    s.sms = sms.substr(0, std::strlen(detail::scrambled(sms).c_str()));
    s.ddns_korvalen = detail::scrambled_to_zero("ddns-");
    s.ddns_dnspod = "pod-second";
    s.chap = detail::scrambled_to_zero("chap-");
    s.mutual = "mutual-secret";

    // The settings: root's own link to a file with a key twice, a value
    // that is no UTF-8, no final line feed, and the event password in plain.
    std::string info = detail::read("/etc/velminfo.conf");
    const size_t at = info.find("eventpass=");
    info.replace(at, info.find('\n', at) - at, "eventpass=\"" + s.event + "\"");
    info += "runsnmpd=\"yes\"\nusb_disk_warning_percent=\"9\"\nserver_desc=\"Caf\xe9 \xff\xfe\"";
    write(kSettingsLinked, info);
    detail::sh(std::string("rm -f /etc/velminfo.conf && ln -s ") + kSettingsLinked + " /etc/velminfo.conf");

    // The DDNS configuration: root's own link to a file with CRLF line ends,
    // a section twice, a key twice, a user name that is no UTF-8.
    write(kDdnsLinked, detail::crlf("[Korvalen]\n\tprovider=Korvalen\n\thostname=oldnas.example.net\n"
                                    "\tenable_heartbeat=no\n\tuser=admin\n\tpasswd=" + s.ddns_korvalen + "\n"
                                    "[www.dnspod.com]\n\tprovider=www.dnspod.com\n\thostname=nas.example.cn\n"
                                    "\tuser=d\xe9p\xf4t\n\tpasswd=pod-first\n\tpasswd=" + s.ddns_dnspod + "\n"
                                    "[Korvalen]\n\tprovider=Korvalen\n\tpasswd=ddns-second\n"));
    detail::sh(std::string("rm -f /etc/ddns.conf && ln -s ") + kDdnsLinked + " /etc/ddns.conf");

    // The SMS settings: root's own link to a file with CRLF line ends but
    // the last, which has no line feed; the password in the older form.
    const std::string scrambled = detail::scrambled(sms);
    const std::string older = VELMEncodingBase64EncodeStr(scrambled.c_str(), static_cast<int>(s.sms.size()) + 1);
    write(kSmsLinked,
          detail::crlf("[velmsms]\n\tserver=\"clickatell\"\n\tsms_enable=\"yes\"\n\tuser=\"smsuser\"\n\tpasswd=\"" +
                       older + "\"\n[Orange]\n\turl=\"x\"\n\tuser=\"s\xe9\"") +
              "\n\tpasswd=\"orange\"");
    detail::sh(std::string("rm -f /usr/velm/etc/velmsms.conf && ln -s ") + kSmsLinked + " /usr/velm/etc/velmsms.conf");

    // The iSCSI targets: root's own link, one target twice.
    write(kIscsiLinked, "[iqn.2000-01.net.example:oldnas.target-1]\n\tpassword=" + s.chap +
                            "\n\tmutual_password=" + s.mutual +
                            "\n[iqn.2000-01.net.example:oldnas.target-1]\n\tpassword=chap-second\n");
    detail::sh(std::string("chmod 600 ") + kIscsiLinked + " && rm -f /usr/velm/etc/iscsi_target.conf && ln -s " +
               kIscsiLinked + " /usr/velm/etc/iscsi_target.conf");

    // A share named twice: its readers see the first.
    write("/usr/velm/etc/smb.conf", detail::read("/usr/velm/etc/smb.conf") +
                                        "[photo]\n\tpath=/volume1/video\n\tcomment=the second\n");

    // Empty files, and a folder where the SMART schedules belong.
    write("/usr/velm/etc/snmpd.conf", "");
    write("/etc/velmnetbkps3.conf", "");
    detail::sh("rm -f /usr/velm/etc/smarttasks.info && mkdir -p /usr/velm/etc/smarttasks.info");
    return s;
}

}  // namespace velm::sim::old_appliance
