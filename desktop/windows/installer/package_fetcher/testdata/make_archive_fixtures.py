#!/usr/bin/env python3
"""make_archive_fixtures.py OUT_DIR 7ZZ PROGRAM

Makes the 7z archives of the unpacking tests with 7-Zip, from a source tree made here (PROGRAM, an
executable, gives the branch filter real x86 code):
  tree/                 the source tree: text, an executable, incompressible data, an empty file,
                        an empty folder, nested folders and a non-ASCII name
  <codec>.7z            tree/ packed in each way listed in CODECS below
  hostile_<n>.7z        "first.txt" and one entry whose name leads out of the destination
                        (hostile_names.txt lists them in order, UTF-8, one a line)
  locked.7z             "a_first.txt", "locked.exe", "z_last.txt"
  corrupt.7z, truncated.7z   lzma2_solid.7z damaged in its packed data, and cut in half
7-Zip refuses to store hostile names, so they are patched into copy-mode archives whose header is
left uncompressed, and the header checksums are made anew.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

CODECS = {
    "lzma_solid": ["-m0=LZMA", "-ms=on"],
    "lzma_not_solid": ["-m0=LZMA", "-ms=off"],
    "lzma2_solid": ["-m0=LZMA2", "-ms=on"],
    "lzma2_blocks": ["-m0=LZMA2", "-ms=2f"],
    "bcj2": ["-mf=BCJ2", "-m0=LZMA2", "-mx=9"],
    "bcj2_blocks": ["-mf=BCJ2", "-m0=LZMA", "-ms=3f"],
    "copy": ["-mx=0"],
    "no_times": ["-m0=LZMA2", "-mtm=off", "-mtc=off", "-mta=off"],
    # A dictionary far smaller than the block: the decoder's window wraps many times, and the
    # branch filter's last bytes wait for the next piece of output.
    "lzma2_small_window": ["-m0=LZMA2:d=64k", "-ms=on"],
    "bcj_small_window": ["-mf=BCJ", "-m0=LZMA2:d=64k", "-ms=on"],
}

HOSTILE_NAMES = [
    "../evil.txt",
    "..\\evil.txt",
    "sub/../../evil.txt",
    ".. /evil.txt",
    "/evil_absolute.txt",
    "\\evil_absolute.txt",
    "\\\\server\\share\\evil.txt",
    "C:/evil_drive.txt",
    "C:evil_drive.txt",
    "first.txt:stream",
    "CON",
    "nul.txt",
    "aux/evil.txt",
    "COM1.log",
    "lpt9",
    "CONOUT$",
]


def run_7z(sevenzip, cwd, archive, options, names=("." ,)):
    if os.path.exists(archive):
        os.remove(archive)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run([sevenzip, "a", "-t7z", "-bd", "-bso0", "-bsp0", "-y"] + options + [archive] +
                   list(names), cwd=cwd, env=env, check=True)


def make_tree(tree, program):
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(os.path.join(tree, "sub", "deeper"))
    os.makedirs(os.path.join(tree, "empty_folder"))
    lines = "".join("line %d: value %d, the quick brown fox\r\n" % (i, i * i % 9973)
                    for i in range(1, 3000))
    with open(os.path.join(tree, "readme.txt"), "w", newline="") as f:
        f.write(lines)
    shutil.copyfile(program, os.path.join(tree, "program.exe"))
    state = 12345
    noise = bytearray()
    for _ in range(300000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(state >> 23)
    with open(os.path.join(tree, "noise.bin"), "wb") as f:
        f.write(noise)
    open(os.path.join(tree, "empty.dat"), "wb").close()
    with open(os.path.join(tree, "sub", "nested.txt"), "w") as f:
        f.write(lines[:5000])
    with open(os.path.join(tree, "sub", "deeper", "more.txt"), "w") as f:
        f.write("deeper\n")
    with open(os.path.join(tree, "Grüße-данные.txt"), "w", encoding="utf-8") as f:
        f.write("Grüße, данные, 数据\n")
    # Fixed, distinct times, so that the test can tell a stored time from the time of writing.
    for i, (root, dirs, files) in enumerate(sorted(os.walk(tree))):
        for j, name in enumerate(sorted(files)):
            t = 1262304000 + 86400 * (10 * i + j) + 1234  # from 2010 on, whole seconds
            os.utime(os.path.join(root, name), (t, t))


def fix_header_crcs(data):
    data = bytearray(data)
    next_offset, next_size = struct.unpack_from("<QQ", data, 12)
    header = data[32 + next_offset:32 + next_offset + next_size]
    struct.pack_into("<I", data, 28, zlib.crc32(header) & 0xFFFFFFFF)
    struct.pack_into("<I", data, 8, zlib.crc32(bytes(data[12:32])) & 0xFFFFFFFF)
    return bytes(data)


def make_hostile(out, sevenzip, index, name):
    work = os.path.join(out, "hostile_work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    placeholder = ("p%02d" % index) + "q" * (len(name) - 3)
    assert len(placeholder) == len(name)
    with open(os.path.join(work, "first.txt"), "w") as f:
        f.write("written before the hostile entry\n")
    with open(os.path.join(work, placeholder), "w") as f:
        f.write("must never be written\n")
    archive = os.path.join(out, "hostile_%d.7z" % index)
    run_7z(sevenzip, work, archive, ["-mx=0", "-mhc=off"], ["first.txt", placeholder])
    data = open(archive, "rb").read()
    old = placeholder.encode("utf-16-le")
    assert data.count(old) == 1, name
    data = data.replace(old, name.encode("utf-16-le"))
    with open(archive, "wb") as f:
        f.write(fix_header_crcs(data))
    shutil.rmtree(work)


def main():
    out, sevenzip, program = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    tree = os.path.join(out, "tree")
    make_tree(tree, program)
    for codec, options in CODECS.items():
        run_7z(sevenzip, tree, os.path.join(out, codec + ".7z"), options)

    for index, name in enumerate(HOSTILE_NAMES):
        make_hostile(out, sevenzip, index, name)
    with open(os.path.join(out, "hostile_names.txt"), "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in HOSTILE_NAMES))

    work = os.path.join(out, "locked_work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name in ("a_first.txt", "locked.exe", "z_last.txt"):
        with open(os.path.join(work, name), "w") as f:
            f.write("content of %s\n" % name)
    run_7z(sevenzip, work, os.path.join(out, "locked.7z"), ["-m0=LZMA2", "-ms=off"],
           ["a_first.txt", "locked.exe", "z_last.txt"])
    shutil.rmtree(work)

    # Many one-file blocks, each file in folders of its own, with empty folders between them: the
    # block workers and the calling thread create folders at the same time.
    work = os.path.join(out, "many_folders")
    shutil.rmtree(work, ignore_errors=True)
    for i in range(120):
        folder = os.path.join(work, "f%03d" % i, "inner%d" % (i % 7))
        os.makedirs(folder)
        with open(os.path.join(folder, "file%03d.txt" % i), "w") as f:
            f.write("file %d\n" % i * (i + 1))
        os.makedirs(os.path.join(work, "f%03d" % i, "empty%03d" % i))
    run_7z(sevenzip, work, os.path.join(out, "many_folders.7z"), ["-m0=LZMA2", "-ms=off"])

    solid = open(os.path.join(out, "lzma2_solid.7z"), "rb").read()
    damaged = bytearray(solid)
    for position in range(64, 64 + 256, 4):  # packed data begins after the 32-byte start header
        damaged[position] ^= 0x5A
    with open(os.path.join(out, "corrupt.7z"), "wb") as f:
        f.write(damaged)
    with open(os.path.join(out, "truncated.7z"), "wb") as f:
        f.write(solid[:len(solid) // 2])


if __name__ == "__main__":
    main()
