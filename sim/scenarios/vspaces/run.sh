#!/bin/sh
# A pool volume gets its snapshot origin, an SSD cache over it, then high
# availability underneath both; the volume is then deleted from the top
# down. dmsetup is the tests' fake and the two closed libraries are the
# tests' stand-ins, so what shows is the order of calls and the layer file.
#   build/sim/velm-sim run sim/scenarios/vspaces -- /bin/sh /run.sh
set -e
# One line at the end says how it went, and the exit status says the same.
trap 'status=$?; [ $status -eq 0 ] && echo "== scenario passed" || echo "== scenario FAILED (status $status, in the step above)"' EXIT
build=/.sandbox/build
space=$build/sim/velm-space
vspace=$build/sim/velm-vspace
cp $build/tests/flashcache_standin/libvelmflashcache.so /lib/libvelmflashcache.so
mkdir -p /usr/velm/velmha/lib
cp $build/tests/ha_standin/full/libvelmha.so /usr/velm/velmha/lib/libvelmha.so
: > /tmp/.ha.running
echo drbd=/dev/drbd1 > /tmp/velmha.conf
: > /dev/drbd1; truncate -s 1M /dev/drbd1
# Targets as regular files of their length, so that their size reads.
mkdir -p /var/lib/fake_dmsetup; : > /var/lib/fake_dmsetup/regular
echo 'enable_snapshot_origin="no"' > /etc/velminfo.conf
for d in sda sdb sdc sdd; do
    for p in "" 1 5; do : > /dev/$d$p; done
    truncate -s 8M /dev/$d
    mkdir -p /sys/block/$d/device
    echo "SIM DISK 1TB" > /sys/block/$d/device/model
done

echo "--- a pool with one volume"
mdadm -C /dev/md2 -e 1.2 -amd -R -lraid1 -n2 -x0 /dev/sda5 /dev/sdb5
truncate -s 16M /dev/md2
pvcreate -ff -y /dev/md2
vgcreate vg1 /dev/md2
lvcreate -n velm_vg_reserved_area -L 64K vg1
lvcreate -n volume_1 -L 1M vg1
$space meta-init /dev/vg1/velm_vg_reserved_area
$space meta-add /dev/vg1 volume_1 documents
$space block-pool /dev/vg1 "$(cat /var/lib/fake_lvm/vg/vg1/uuid)" "first pool" reuse_1 /dev/md2
$space dump
uuid=$($vspace uuid /dev/vg1/volume_1)

echo "--- the snapshot origin on every volume"
$vspace origin-enable
cat /tmp/vspace_layer.status
grep enable_snapshot_origin /etc/velminfo.conf

echo "--- an SSD-cache space and its cache"
mdadm -C /dev/md9 -e 1.2 -amd -R -lraid1 -n2 -x0 /dev/sdc1 /dev/sdd1
$vspace ssd-block /dev/md9 "$uuid"
$space dump
name=$($vspace free-ssd-name)
ssd=$(mdadm -E /dev/sdc1 | sed -n 's/.*Array UUID : //p')
echo "config $name $ssd /dev/md9 $uuid /dev/vg1/volume_1 /volume1 1 0 0 0 0 1048576 -" > /tmp/flashcache.state
$vspace create /dev/vg1/volume_1 FCACHE

echo "--- high availability put underneath (events in order)"
: > /tmp/layer_events.log
$vspace create /dev/vg1/volume_1 HA
grep -v -e '^fc stat' -e '^fc conf' /tmp/layer_events.log | tee /tmp/events
cat /tmp/vspace_layer.status
$space list

echo "--- the volume deleted from the top"
: > /tmp/layer_events.log
$vspace delete /dev/vg1/volume_1
grep -v -e '^fc stat' -e '^fc conf' /tmp/layer_events.log
$space list | tee /tmp/after

# What must hold.
[ "$(head -n 4 /tmp/events | tr '\n' '|')" = "fc unload /dev/mapper/cachedev_1|dm remove vol1-origin|ha VELMHASpaceCreate /dev/vg1/volume_1|ha VELMDrbdNameGet -|" ]
grep -q '^fc load /dev/md9 /dev/mapper/vol1-origin$' /tmp/events
grep -q '^1 spaces$' /tmp/after
! grep -q volume_1 /tmp/after
! grep -q md9 /tmp/after
[ ! -s /tmp/vspace_layer.status ]
