#!/usr/bin/env bash
# Runs a command inside a small virtual machine that has an ALSA sequencer, for the
# checks that need the operating system's MIDI ports (this machine's kernel has no sound
# support). The machine boots Debian's kernel under qemu (the one that
# scripts/install-deps.sh unpacked into build-deps/kernel, or else this machine's newest
# in /boot), from an initramfs made here
# from busybox-static; it sees this machine's whole file tree read-only over 9p and runs
# the command chrooted into it, as root, in the current directory, with a fresh tmpfs on
# /tmp and snd-seq loaded. A second, writable 9p share hands results back: inside, the
# command finds it as $VM_OUT.
#   scripts/vm-run.sh [--out DIR] [--memory MIB] [--time-limit SECONDS] [--cpu MODEL] -- COMMAND [ARG...]
# MODEL is qemu's processor (default max). Wine needs max,-smap: with SMAP the guest kernel
# faults when Wine returns from a signal handler under qemu's emulation.
# The command's output is shown as it runs; the exit status is the command's (124 when
# the time limit ended the machine, 125 when the machine could not run the command).
set -euo pipefail
usage() { echo "usage: $0 [--out DIR] [--memory MIB] [--time-limit SECONDS] [--cpu MODEL] -- COMMAND [ARG...]" >&2; exit 2; }

out="" memory=2048 limit=600 cpu=max
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?}; shift 2 ;;
    --memory) memory=${2:?}; shift 2 ;;
    --time-limit) limit=${2:?}; shift 2 ;;
    --cpu) cpu=${2:?}; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] || usage

for tool in qemu-system-x86_64 cpio gzip; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install qemu-system-x86)" >&2; exit 125; }
done
base=$(cd "$(dirname "$0")/.." && pwd)/build-deps/kernel
[ "$(cat "$base/unpacked" 2>/dev/null)" = "$base" ] || base=""
kernel=$(ls -1 "$base"/boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1 || true)
[ -n "$kernel" ] || { echo "$0: no kernel in $base/boot (scripts/install-deps.sh tests)" >&2; exit 125; }
version=${kernel#"$base"/boot/vmlinuz-}
moddir=$base/lib/modules/$version
[ -f "$moddir/modules.dep" ] || { echo "$0: $moddir/modules.dep is missing" >&2; exit 125; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$out" ] || out=$work/out
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/.vm"
mkdir -p "$out/.vm"

# The command, run by bash inside the chroot in the current directory.
{
  printf 'cd %q || exit 125\n' "$PWD"
  printf 'exec'
  printf ' %q' "$@"
  printf '\n'
} >"$out/.vm/command"

# The initramfs: busybox, the modules for virtio, 9p and the ALSA sequencer in their
# dependency order (read from modules.dep, so another kernel version brings its own), and
# the init.
root=$work/initramfs
mkdir -p "$root/bin" "$root/modules" "$root/proc" "$root/sys" "$root/dev" "$root/host"
# The initramfs has no libraries: only a static busybox runs there.
if [ ! -x /bin/busybox ] || ldd /bin/busybox >/dev/null 2>&1; then
  echo "$0: /bin/busybox is missing or not the static one (apt-get install busybox-static)" >&2; exit 125
fi
cp /bin/busybox "$root/bin/busybox"
ordered=$(awk -v want="virtio_pci 9pnet_virtio 9p snd-seq" '
  { sub(":", "", $1); deps[$1] = ""; for (i = 2; i <= NF; i++) deps[$1] = deps[$1] " " $i
    n = split($1, parts, "/"); name = parts[n]; sub(/\.ko.*$/, "", name); path[name] = $1 }
  function visit(p,   list, k, i) {
    if (p in seen) return; seen[p] = 1
    k = split(deps[p], list, " ")
    for (i = k; i >= 1; i--) visit(list[i]) # modules.dep lists the deepest dependency last
    print p }
  END { k = split(want, names, " "); for (i = 1; i <= k; i++) { if (!(names[i] in path)) exit 1; visit(path[names[i]]) } }
' "$moddir/modules.dep") || { echo "$0: $moddir lacks the virtio, 9p or sequencer modules" >&2; exit 125; }
for m in $ordered; do
  case $m in
    *.ko) cp "$moddir/$m" "$root/modules/" ;;
    *.ko.xz) xz -dc "$moddir/$m" >"$root/modules/$(basename "${m%.xz}")" ;;
    *.ko.zst) zstd -qdc "$moddir/$m" >"$root/modules/$(basename "${m%.zst}")" ;;
    *) echo "$0: cannot unpack $m" >&2; exit 125 ;;
  esac
  basename "${m%.ko*}.ko" >>"$root/modules/order"
done
cp "$(dirname "$0")/lib/vm-init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

cpus=$(nproc)
[ "$cpus" -le 4 ] || cpus=4
# The serial console carries the firmware's and the kernel's words too: only the
# command's lines are shown, without terminal escapes and carriage returns.
set +e
timeout -k 10 "$limit" qemu-system-x86_64 \
  -accel tcg,thread=multi -cpu "$cpu" -smp "$cpus" -m "$memory" \
  -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$out,mount_tag=out,security_model=none" \
  -nographic -no-reboot -nic none </dev/null |
  sed -u -e 's/\r$//' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g' \
    -e '/^SeaBIOS (version/d' -e '/^Booting from ROM/d' -e '/reboot: Power down/d'
machine=${PIPESTATUS[0]}
set -e
if [ -f "$out/.vm/status" ]; then
  status=$(cat "$out/.vm/status")
elif [ "$machine" -eq 124 ]; then
  echo "$0: the machine ran past $limit s and was stopped" >&2
  status=124
else
  echo "$0: the machine ended without running the command (qemu status $machine)" >&2
  status=125
fi
rm -rf "$out/.vm"
exit "$status"
