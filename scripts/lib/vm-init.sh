#!/bin/busybox sh
# The init of the machine that scripts/vm-run.sh boots: loads virtio, 9p and the ALSA
# sequencer, mounts the host's file tree read-only and the results share, runs the
# command chrooted into the host's tree, writes its exit status and powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

fail() {
  echo "vm-init: $*" >/dev/console
  poweroff -f
}

while read -r module; do
  insmod "/modules/$module" || fail "cannot load $module"
done </modules/order

# The host's tree changes little while the machine runs; a loose cache spares most
# round trips to the host for files read again and again (programs, libraries).
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose host /host || fail "cannot mount the host's files"
h=/host
mount -t proc proc $h/proc
mount -t sysfs sys $h/sys
mount -t devtmpfs dev $h/dev
mount -t devpts devpts $h/dev/pts 2>/dev/null
mount -t tmpfs tmp $h/tmp
mount -t tmpfs run $h/run
mount -t tmpfs shm $h/dev/shm 2>/dev/null
# X servers compile their keyboard maps here.
[ -d $h/var/lib/xkb ] && mount -t tmpfs xkb $h/var/lib/xkb
mkdir -p $h/tmp/vm-out $h/tmp/home
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none out $h/tmp/vm-out || fail "cannot mount the results share"

[ -e $h/dev/snd/seq ] || fail "no /dev/snd/seq after loading snd-seq"

chroot $h /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/tmp/home TMPDIR=/tmp LANG=C.UTF-8 TERM=dumb VM_OUT=/tmp/vm-out \
  /bin/bash /tmp/vm-out/.vm/command </dev/null >/dev/console 2>&1
echo $? >$h/tmp/vm-out/.vm/status
sync
umount $h/tmp/vm-out
poweroff -f
