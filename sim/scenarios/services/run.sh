#!/bin/sh
# Services and the configuration upgrade on a small appliance.
# a requires b, b requires c, a conflicts with d, which runs: a forced start
# of a stops d, then starts c, b and a. a paused for two reasons runs again
# only when both are gone. Then an old configuration (build 2000) goes
# through the boot-event migration twice; the second run changes no file.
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
printf 'buildnumber="2000"\n' > /etc/VERSION.old
files="/etc/velminfo.conf /usr/velm/etc/velmsms.conf /usr/velm/etc/iscsi_target.conf /usr/velm/etc/snmpd.conf
 /etc/velmsyslog/client.conf /usr/velm/etc/packages/Quillpost/OldConf/main.cf"
# Steps of other areas find nothing of theirs here and may report failures;
# the files of these steps are checked below.
/.sandbox/build/updater -c before_service_start -p /etc/VERSION.old || true
first=$(md5sum $files)
for f in $files; do echo "-- $f"; cat "$f"; done
echo "-- notifications"; cat /tmp/notify.log
[ ! -e /usr/local/etc/rc.d/Mediabox.sh ]
grep -q '^admin_port="5000"$' /etc/velminfo.conf
grep -q '^usb_disk_warning_percent="6"$' /etc/velminfo.conf
! grep -q '^eventpass=' /etc/velminfo.conf
! grep -q Orange /usr/velm/etc/velmsms.conf
! grep -q chapsecret12 /usr/velm/etc/iscsi_target.conf
echo "== the same upgrade again"
/.sandbox/build/updater -c before_service_start -p /etc/VERSION.old || true
second=$(md5sum $files)
[ "$first" = "$second" ]
echo "unchanged by the second run"
