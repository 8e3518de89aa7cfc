#!/usr/bin/env python3
"""Runs a command as a container's default seccomp profile lets it set its personality.

  tools/container_personality_filter.py COMMAND [ARGS...]

Such a profile allows personality() only with 0, 0x0008, 0x20000, 0x20008 and 0xffffffff (the
query) and refuses every other value with EPERM, so that `setarch -R` (ADDR_NO_RANDOMIZE) fails
there. This installs a filter that does the same, for the command and everything it starts, and
then runs the command. A raw BPF program through prctl: it needs no library. Exits with 77 when the
filter cannot be installed (a kernel without seccomp filters, say).
"""

import ctypes
import errno
import os
import platform
import struct
import sys

PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000

# BPF: load a word of struct seccomp_data, compare, jump, return.
BPF_LD_W_ABS = 0x20
BPF_JEQ_K = 0x15
BPF_JA = 0x05
BPF_RET_K = 0x06
NR_OFFSET, ARCH_OFFSET, ARG0_LOW_OFFSET, ARG0_HIGH_OFFSET = 0, 4, 16, 20

# personality's number for each architecture a process of this machine may run as.
PERSONALITY_SYSCALL = {0xC000003E: 135,  # x86_64
                       0x40000003: 136}  # i386
ALLOWED = (0x0, 0x0008, 0x20000, 0x20008, 0xFFFFFFFF)


def filter_program():
    """The filter's instructions, packed as struct sock_filter, and their number."""
    program = []  # [code, jump if true, jump if false, k], jumps as label names
    labels = {}

    def emit(code, k=0, true=None, false=None):
        program.append((code, true, false, k))

    def label(name):
        labels[name] = len(program)

    for arch, number in PERSONALITY_SYSCALL.items():
        other = "not_%x" % arch
        emit(BPF_LD_W_ABS, ARCH_OFFSET)
        emit(BPF_JEQ_K, arch, false=other)
        emit(BPF_LD_W_ABS, NR_OFFSET)
        emit(BPF_JEQ_K, number, false="allow")
        emit(BPF_LD_W_ABS, ARG0_HIGH_OFFSET)
        emit(BPF_JEQ_K, 0, false="deny")
        emit(BPF_LD_W_ABS, ARG0_LOW_OFFSET)
        for value in ALLOWED:
            emit(BPF_JEQ_K, value, true="allow")
        emit(BPF_JA, "deny")
        label(other)
    label("allow")
    emit(BPF_RET_K, SECCOMP_RET_ALLOW)
    label("deny")
    emit(BPF_RET_K, SECCOMP_RET_ERRNO | errno.EPERM)

    packed = []
    for index, (code, true, false, k) in enumerate(program):
        def offset(target):
            return 0 if target is None else labels[target] - index - 1
        if code == BPF_JA:
            k = offset(k)
        packed.append(struct.pack("HBBI", code, offset(true), offset(false), k))
    return b"".join(packed), len(packed)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    if platform.machine() not in ("x86_64", "i686", "i386"):
        print("container_personality_filter: no filter for %s" % platform.machine(), file=sys.stderr)
        return 77
    code, count = filter_program()
    instructions = ctypes.create_string_buffer(code, len(code))

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    fprog = SockFprog(count, ctypes.addressof(instructions))
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                           ctypes.c_ulong]
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.addressof(fprog), 0, 0) != 0:
        print("container_personality_filter: cannot install the filter: %s"
              % os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 77
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    except OSError as error:
        print("container_personality_filter: %s: %s" % (sys.argv[1], error), file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main())
