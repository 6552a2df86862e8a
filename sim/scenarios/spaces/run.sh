#!/bin/sh
# A pool on three disks: md2 (raid5) and md3 (raid1) carry vg1 with two
# volumes and a LUN. The space map is dumped, the spaces listed, a
# snapshot origin stacked on volume_1 is found by its device, and volume_2
# is removed again.
#   build/sim/velm-sim run sim/scenarios/spaces -- /bin/sh /run.sh
set -e
# One line at the end says how it went, and the exit status says the same.
trap 'status=$?; [ $status -eq 0 ] && echo "== scenario passed" || echo "== scenario FAILED (status $status, in the step above)"' EXIT
space=/.sandbox/build/sim/velm-space
for d in sda sdb sdc; do
    for p in "" 5 6; do : > /dev/$d$p; done
    truncate -s 1M /dev/$d
    mkdir -p /sys/block/$d/device
    echo "SIM DISK 1TB" > /sys/block/$d/device/model
done
mdadm -C /dev/md2 -e 1.2 -amd -R -lraid5 -n3 -x0 /dev/sda5 /dev/sdb5 /dev/sdc5
mdadm -C /dev/md3 -e 1.2 -amd -R -lraid1 -n2 -x0 /dev/sda6 /dev/sdb6
pvcreate -ff -y /dev/md2
pvcreate -ff -y /dev/md3
vgcreate vg1 /dev/md2 /dev/md3
lvcreate -n velm_vg_reserved_area -L 64K vg1
lvcreate -n volume_1 -L 1M vg1
lvcreate -n volume_2 -L 512K vg1
lvcreate -n iscsi_0 -L 256K vg1
$space meta-init /dev/vg1/velm_vg_reserved_area
$space meta-add /dev/vg1 volume_1 documents
$space meta-add /dev/vg1 volume_2 media
$space meta-add /dev/vg1 iscsi_0 iqn.2000-01.com.example:lun0
$space block-pool /dev/vg1 "$(cat /var/lib/fake_lvm/vg/vg1/uuid)" "first pool" reuse_1 /dev/md2 /dev/md3
$space dump
echo "--- /tmp/space/space_mapping.xml"
cat /tmp/space/space_mapping.xml
echo "--- /tmp/space/space_meta.status"
cat /tmp/space/space_meta.status
$space list
uuid=$(lvs --noheading -o lv_uuid /dev/vg1/volume_1 | tr -d ' ')
printf '%s="SPACE:/dev/vg1/volume_1,SNAPSHOT_ORG:/dev/mapper/origin_volume_1,REFERENCE:/volume1"\n' "$uuid" \
    > /tmp/vspace_layer.status
echo "--- the space under /dev/mapper/origin_volume_1"
$space list /dev/mapper/origin_volume_1
$space delete-lv /dev/vg1 volume_2
$space dump
$space list | tee /tmp/after
# What must hold: volume_2 is gone, the rest stays.
grep -q '^3 spaces$' /tmp/after
! grep -q volume_2 /tmp/after
grep -q 'dev_path="/dev/sda5" model="SIM DISK 1TB"' /etc/space/space_history_*.xml
