#!/usr/bin/env bash
# Runs a command in a private network namespace with only loopback up, so the fixed
# ports of the camera (5291, 5299, 5261, 80) are free and tests never collide.
# With PARKCAM_ARM_SYSROOT set (the cross-build's tests), ARM programs started
# anywhere inside (directly, by a shell or by system()) run under qemu-arm as an
# ARM926 with that sysroot: a binfmt_misc mount private to the namespace (Linux
# 6.7 or later) registers the emulator; the host's registrations stay untouched.
set -euo pipefail

# 32-bit little-endian ARM executables and shared objects.
ARM_ELF=':qemu-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
ARM_ELF+=':\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

if [ "${1:-}" = --inside ]; then
  shift
  ip link set lo up
  if [ -n "${PARKCAM_ARM_SYSROOT:-}" ]; then
    if ! mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc; then
      echo "in-netns.sh: no binfmt_misc of our own for qemu-arm (Linux 6.7 or later needed)" >&2
      exit 1
    fi
    # F: the emulator is opened now, so it is found whatever the program's root.
    echo "$ARM_ELF:$(command -v qemu-arm):F" > /proc/sys/fs/binfmt_misc/register
    # Absolute: the programs change their working directories.
    QEMU_LD_PREFIX=$(cd "$PARKCAM_ARM_SYSROOT" && pwd)
    export QEMU_LD_PREFIX QEMU_CPU=arm926
  fi
  exec "$@"
fi
if [ "${PARKCAM_IN_NETNS:-}" = 1 ]; then exec "$@"; fi
export PARKCAM_IN_NETNS=1
if [ -n "${PARKCAM_ARM_SYSROOT:-}" ]; then
  exec unshare -rnm "$0" --inside "$@"
fi
exec unshare -rn "$0" --inside "$@"
