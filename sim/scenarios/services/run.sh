#!/bin/sh
# Services and the configuration upgrade on a small appliance.
# a requires b, b requires c, a conflicts with d, which runs: a forced start
# of a stops d, then starts c, b and a. a paused for two reasons runs again
# only when both are gone. Then an old configuration (build 2000) goes
# through the boot-event migration twice: every step succeeds (the updater
# ends with status 0) and the second run changes no file.
#   build/sim/velm-sim run sim/scenarios/services -- /bin/sh /run.sh
set -e
# One line at the end says how it went, and the exit status says the same.
trap 'status=$?; [ $status -eq 0 ] && echo "== scenario passed" || echo "== scenario FAILED (status $status, in the step above)"' EXIT
svc=/.sandbox/build/sim/velm-service
{ echo '#!/bin/sh'; cat /.sandbox/build/sim/fakes/service/initctl; } > /sbin/initctl
chmod 755 /sbin/initctl
mkdir -p /run/initctl /etc/init /usr/velm/etc/velmservice.d
for job in a b c; do echo stop/waiting > /run/initctl/$job; done
echo start/running > /run/initctl/d
service() { # name run-key more-members
	printf '{"auto_start":"%s","init_job_map":{"upstart":["%s"]}%s}\n' "$2" "$1" "$3" \
		> /usr/velm/etc/velmservice.d/$1.cfg
}
service a no ',"required_velmservice":["b"],"conflict_velmservice":["d"]'
service b yes ',"required_velmservice":["c"]'
service c yes ''
service d yes ''
echo '{"brand-new-start-stop-job":[],"hup-replace-by-restart-job":[]}' > /usr/velm/etc/velmservice.d/global.setting
jobs() { for job in a b c d; do echo "  job $job: $(cat /run/initctl/$job)"; done; }

echo "== start a without force (d conflicts and runs)"
if $svc start a; then echo "started although d runs"; exit 1; fi
echo "== start a with force"
$svc start a force
jobs
for s in a b c d; do $svc status $s; done
[ "$($svc status a)" = "a running" ] && [ "$($svc status d)" = "d disabled" ]

echo "== pause a for two reasons, resume them one by one"
$svc pause a backup
$svc pause a upgrade
$svc resume a backup
$svc status a
[ "$($svc status a)" = "a paused" ]
$svc resume a upgrade
$svc status a
[ "$($svc status a)" = "a running" ]

echo "== configuration upgrade from build 2000"
cat > /etc/velminfo.conf <<'CONF'
eventpass="mail secret"
admin_port="412"
httpsport="412"
usb_disk_warning_percent="5"
sdcard_warning_percent="6"
esata_disk_warning_percent="7"
runsnmpd="yes"
CONF
printf '[velmsms]\n\tserver="Orange"\n\tsms_enable="yes"\n[Orange]\n\turl="o"\n' > /usr/velm/etc/velmsms.conf
printf '[iqn.2000-01.lab:disk]\n\tpassword=chapsecret12\n' > /usr/velm/etc/iscsi_target.conf
chmod 600 /usr/velm/etc/iscsi_target.conf
printf 'syslocation lab\n' > /usr/velm/etc/snmpd.conf
printf 'server="10.0.0.9"\n' > /etc/velmsyslog.conf
mkdir -p /usr/local/etc/rc.d /var/packages/Mediabox /usr/velm/wendrick/etc /usr/velm/bin
printf '#!/bin/sh\n' > /usr/local/etc/rc.d/Mediabox.sh
for f in aliases main.cf master.cf dovecot.conf; do echo "old $f" > /usr/velm/wendrick/etc/$f; done
printf '#!/bin/sh\necho "$*" >> /tmp/notify.log\n' > /usr/velm/bin/velmqrvnotify
chmod 755 /usr/velm/bin/velmqrvnotify
# What every appliance of that build has, which steps of other areas read
# (and fail without, as they should): the SMB password file with a system
# user (dropped) and a local one, both smb.conf files with the obsolete
# protocol cap, the advanced SMB options naming a card that is gone (eth7), the
# PHP settings, and the folder of the users' web sites.
mkdir -p /usr/velm/etc/private /usr/velm/etc.defaults /usr/velm/etc/php /etc/httpd/sites-enabled-user
printf 'guest:1:XXXX:YYYY:[U ]:LCT-00000000:\nalice:1026:XXXX:YYYY:[U ]:LCT-00000000:\n' \
	> /usr/velm/etc/private/smbpasswd
for f in /usr/velm/etc.defaults/smb.conf /usr/velm/etc/smb.conf; do
	printf '[global]\n\tworkgroup=LAB\n\tmax protocol=smb2\n' > $f
done
printf '[global]\n    register nic=eth7\n' > /usr/velm/etc/smbinfo.conf
printf 'apc.enabled=1\nregister_globals=off\n' > /usr/velm/etc/php/user-setting.ini
printf 'extension = apc.so\nextension = zip.so\n' > /usr/velm/etc/php/extension.ini
printf '<Directory /var/services/web>\n\tphp_flag engine off\n</Directory>\n' \
	> /etc/httpd/sites-enabled-user/alice.conf
printf 'buildnumber="2000"\n' > /etc/VERSION.old
files="/etc/velminfo.conf /usr/velm/etc/velmsms.conf /usr/velm/etc/iscsi_target.conf /usr/velm/etc/snmpd.conf
 /etc/velmsyslog/client.conf /usr/velm/etc/packages/Quillpost/OldConf/main.cf /usr/velm/etc/private/smbpasswd
 /usr/velm/etc/smb.conf /usr/velm/etc/smbinfo.conf /etc/php/conf.d/user-settings.ini /etc/php/conf.d/extensions.ini
 /etc/httpd/sites-enabled-user/alice.conf"
# Every step of the upgrade succeeds on this appliance: the updater's
# status is 0 (its log above the syslog names any step that failed).
/.sandbox/build/updater -c before_service_start -p /etc/VERSION.old
first=$(md5sum $files)
echo "(the syslog's \"failed to get Mutual CHAP password\" is expected: the target has no mutual CHAP secret to encrypt, and the step goes on)"
for f in $files; do echo "-- $f"; cat "$f"; done
echo "-- notifications"; cat /tmp/notify.log
[ ! -e /usr/local/etc/rc.d/Mediabox.sh ]
grep -q '^admin_port="5000"$' /etc/velminfo.conf
grep -q '^usb_disk_warning_percent="6"$' /etc/velminfo.conf
! grep -q '^eventpass=' /etc/velminfo.conf
! grep -q Orange /usr/velm/etc/velmsms.conf
! grep -q chapsecret12 /usr/velm/etc/iscsi_target.conf
! grep -q guest /usr/velm/etc/private/smbpasswd
grep -q '^alice:1026:' /usr/velm/etc/private/smbpasswd
! grep -q 'max protocol' /usr/velm/etc/smb.conf
grep -q '^ *register nic=$' /usr/velm/etc/smbinfo.conf
grep -q '^#.*php_flag engine off' /etc/httpd/sites-enabled-user/alice.conf
echo "== the same upgrade again"
/.sandbox/build/updater -c before_service_start -p /etc/VERSION.old
second=$(md5sum $files)
[ "$first" = "$second" ]
echo "unchanged by the second run"
