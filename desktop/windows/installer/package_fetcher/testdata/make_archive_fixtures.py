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
  corrupt_late.7z       lzma2_solid.7z damaged near the end of its packed data
  x86_calls/, bcj_calls_small_window.7z   a file full of call instructions, packed with the
                        branch filter and a small window
  many_folders/, many_folders.7z   300 folders with a file each, a block for each file
  layout_<case>.7z      "a.txt" and "b.txt" stored by 7-Zip, under a header written here that
                        lays them out in blocks as valid archives may but 7-Zip does not (a block
                        that no entry uses, a folder entry among a block's files)
  big_lzma.7z, big_lzma2.7z   "big.txt", 12 MB of text in one block: a whole-block LZMA buffer
                        and an LZMA2 window of 12 MB, more than the full disk of the tests has free
  blocks.7z             "block0.txt".."block3.txt", 3 MB each, each in a block of its own decoded
                        through a window of its size
  short_names/, short_names.7z   "longfilename_alpha.bin" and the short names that Windows and
                        Wine give it, each a file of its own in a block of its own
                        (short_names_order.txt: the names in the archive's order)
  damaged_first_block.7z   "a_first.bin" in a block damaged near its end, then files in folders
                        of their own, each in a block of its own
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


def number(value):
    assert value < 0x80  # one byte in the archive's number encoding
    return bytes([value])


def make_layout(out, sevenzip):
    """Archives whose header is written here around the stored (uncompressed) data of two files."""
    work = os.path.join(out, "layout_work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    contents = {"a.txt": b"content of a\n", "b.txt": b"content of b, longer\n"}
    for name, data in contents.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    stored = os.path.join(work, "stored.7z")
    run_7z(sevenzip, work, stored, ["-mx=0", "-ms=off", "-mhc=off", "-mtm=off", "-mtc=off",
                                    "-mta=off"], ["a.txt", "b.txt"])
    packed = open(stored, "rb").read()[32:32 + 34]
    assert packed == contents["a.txt"] + contents["b.txt"]
    crc = {name: struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF) for name, data in contents.items()}

    def bits(flags):
        value = 0
        for i, flag in enumerate(flags):
            if flag:
                value |= 0x80 >> i
        return bytes([value])

    def archive(name, pack_sizes, folder_sizes, streams_per_folder, sizes, crcs, files):
        # files: (name, kind) with kind "data", "empty" (an empty file) or "dir"
        h = b"\x01\x04"
        h += b"\x06" + number(0) + number(len(pack_sizes)) + b"\x09"
        h += b"".join(number(s) for s in pack_sizes) + b"\x00"
        h += b"\x07\x0b" + number(len(folder_sizes)) + b"\x00" + b"\x01\x01\x00" * len(folder_sizes)
        h += b"\x0c" + b"".join(number(s) for s in folder_sizes) + b"\x00"
        h += b"\x08\x0d" + b"".join(number(n) for n in streams_per_folder)
        if sizes:
            h += b"\x09" + b"".join(number(s) for s in sizes)
        h += b"\x0a\x01" + b"".join(crcs) + b"\x00\x00"
        h += b"\x05" + number(len(files))
        empty = [kind != "data" for _, kind in files]
        if any(empty):
            h += b"\x0e" + number(1) + bits(empty)
            h += b"\x0f" + number(1) + bits([kind == "empty" for _, kind in files if kind != "data"])
        names = b"\x00" + b"".join(n.encode("utf-16-le") + b"\x00\x00" for n, _ in files)
        h += b"\x11" + number(len(names)) + names + b"\x00\x00"
        start = b"7z\xbc\xaf\x27\x1c\x00\x04" + bytes(4) + struct.pack("<QQ", len(packed), len(h)) + bytes(4)
        with open(os.path.join(out, "layout_%s.7z" % name), "wb") as f:
            f.write(fix_header_crcs(start + packed + h))

    # a.txt's data stands in a block of its own that no entry uses; a.txt is an empty file.
    archive("unused_block_first", [13, 21], [13, 21], [0, 1], [], [crc["b.txt"]],
            [("a.txt", "empty"), ("b.txt", "data")])
    # The same with the unused block last, after every entry.
    archive("unused_block_last", [13, 21], [13, 21], [1, 0], [], [crc["a.txt"]],
            [("a.txt", "data"), ("b.txt", "empty")])
    # One block with both files and a folder entry between them.
    archive("folder_in_block", [34], [34], [2], [13], [crc["a.txt"], crc["b.txt"]],
            [("a.txt", "data"), ("d", "dir"), ("b.txt", "data")])
    # Two entries of one name, each in a block of its own: the later one is what stays.
    archive("same_name", [13, 21], [13, 21], [1, 1], [], [crc["a.txt"], crc["b.txt"]],
            [("x.txt", "data"), ("x.txt", "data")])
    # One block of three files whose middle one has a wrong checksum.
    bad = struct.pack("<I", zlib.crc32(contents["b.txt"][:10] + b"!") & 0xFFFFFFFF)
    archive("bad_checksum_in_block", [34], [34], [3], [13, 10],
            [crc["a.txt"], bad, struct.pack("<I", zlib.crc32(contents["b.txt"][10:]) & 0xFFFFFFFF)],
            [("a.txt", "data"), ("b1.txt", "data"), ("b2.txt", "data")])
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

    make_layout(out, sevenzip)

    solid = open(os.path.join(out, "lzma2_solid.7z"), "rb").read()
    damaged = bytearray(solid)
    for position in range(64, 64 + 256, 4):  # packed data begins after the 32-byte start header
        damaged[position] ^= 0x5A
    with open(os.path.join(out, "corrupt.7z"), "wb") as f:
        f.write(damaged)
    with open(os.path.join(out, "truncated.7z"), "wb") as f:
        f.write(solid[:len(solid) // 2])
    # Damaged near the end: the block's first files decode before the damage is met.
    late = bytearray(solid)
    packed_end = 32 + struct.unpack_from("<Q", solid, 12)[0]
    for position in range(packed_end - 6000, packed_end - 6000 + 64, 4):
        late[position] ^= 0x5A
    with open(os.path.join(out, "corrupt_late.7z"), "wb") as f:
        f.write(late)

    # Call instructions everywhere, at a period that does not divide the window: the branch
    # filter's pieces of output end inside an instruction again and again.
    calls = os.path.join(out, "x86_calls")
    shutil.rmtree(calls, ignore_errors=True)
    os.makedirs(calls)
    with open(os.path.join(calls, "calls.bin"), "wb") as f:
        f.write(b"".join(b"\xe8" + struct.pack("<I", i % 50000) + b"\x90\x90" for i in range(150000)))
    run_7z(sevenzip, calls, os.path.join(out, "bcj_calls_small_window.7z"),
           ["-mf=BCJ", "-m0=LZMA2:d=64k", "-ms=on"])

    # Many folders, each with a file in a block of its own: the calling thread creates the folders
    # of the folder entries while the blocks' workers create the same folders for their files.
    many = os.path.join(out, "many_folders")
    shutil.rmtree(many, ignore_errors=True)
    for i in range(300):
        folder = os.path.join(many, "d%03d" % i, "inner")
        os.makedirs(folder)
        with open(os.path.join(folder, "f.txt"), "w") as f:
            f.write("file %d\n" % i)
    run_7z(sevenzip, many, os.path.join(out, "many_folders.7z"), ["-m0=LZMA2", "-ms=off"])

    make_disk_and_name_fixtures(out, sevenzip)


def words(seed, size):
    """|size| bytes of text made of pseudo-random words: LZMA packs it small, and it is the same in
    every build."""
    vocabulary = [b"varnu", b"installer", b"package", b"block", b"window", b"folder", b"disk",
                  b"unpack", b"stream", b"entry", b"name", b"short", b"long", b"file", b"data"]
    state = seed
    out = bytearray()
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += vocabulary[(state >> 8) % len(vocabulary)]
        out += b"\n" if state % 11 == 0 else b" "
    return bytes(out[:size])


def archive_order(sevenzip, archive):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    listing = subprocess.run([sevenzip, "l", "-slt", "-ba", archive], env=env, check=True,
                             capture_output=True, text=True).stdout
    return [line[len("Path = "):] for line in listing.splitlines() if line.startswith("Path = ")]


def packed_sizes(sevenzip, archive):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    listing = subprocess.run([sevenzip, "l", "-slt", "-ba", archive], env=env, check=True,
                             capture_output=True, text=True).stdout
    return [int(line.split("=")[1]) for line in listing.splitlines()
            if line.startswith("Packed Size = ") and line.split("=")[1].strip()]


def make_disk_and_name_fixtures(out, sevenzip):
    big = os.path.join(out, "big")
    shutil.rmtree(big, ignore_errors=True)
    os.makedirs(big)
    with open(os.path.join(big, "big.txt"), "wb") as f:
        f.write(words(1, 12 << 20))
    # The fastest level: only the dictionary (the buffer's size) matters here, and the default
    # level takes half a minute of a 2-core build for these two.
    run_7z(sevenzip, big, os.path.join(out, "big_lzma.7z"), ["-m0=LZMA:d=16m", "-mx=1", "-ms=on"])
    run_7z(sevenzip, big, os.path.join(out, "big_lzma2.7z"), ["-m0=LZMA2:d=16m", "-mx=1", "-ms=on"])
    shutil.rmtree(big)

    blocks = os.path.join(out, "blocks")
    shutil.rmtree(blocks, ignore_errors=True)
    os.makedirs(blocks)
    block_names = ["block%d.txt" % i for i in range(4)]
    for seed, name in enumerate(block_names, start=10):
        with open(os.path.join(blocks, name), "wb") as f:
            f.write(words(seed, 256 << 10) * 12)
    run_7z(sevenzip, blocks, os.path.join(out, "blocks.7z"),
           ["-m0=LZMA2:d=4m", "-mx=1", "-ms=off"], block_names)
    shutil.rmtree(blocks)

    # Wine's short name of "longfilename_alpha.bin", and the one Windows gives the first such name.
    short = os.path.join(out, "short_names")
    shutil.rmtree(short, ignore_errors=True)
    os.makedirs(short)
    names = ["longfilename_alpha.bin", "LONG~3E3.BIN", "LONGFI~1.BIN"]
    for seed, name in enumerate(names, start=2):
        with open(os.path.join(short, name), "wb") as f:
            f.write(words(seed, 2 << 20))
    archive = os.path.join(out, "short_names.7z")
    run_7z(sevenzip, short, archive, ["-m0=LZMA2", "-ms=off"], names)
    with open(os.path.join(out, "short_names_order.txt"), "w", encoding="utf-8") as f:
        f.write("".join(name + "\n" for name in archive_order(sevenzip, archive)))

    work = os.path.join(out, "damaged_work")
    shutil.rmtree(work, ignore_errors=True)
    later = ["sub1/b.txt", "sub2/deep/c.txt", "sub3/d.txt", "sub4/e.txt"]
    for name in later:
        os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
        with open(os.path.join(work, name), "wb") as f:
            f.write(words(len(name), 4096))
    with open(os.path.join(work, "a_first.bin"), "wb") as f:
        f.write(words(7, 4 << 20))
    damaged = os.path.join(out, "damaged_first_block.7z")
    run_7z(sevenzip, work, damaged, ["-m0=LZMA2", "-ms=off"], ["a_first.bin"] + later)
    order = archive_order(sevenzip, damaged)
    assert order[0] == "a_first.bin", order
    first_packed = packed_sizes(sevenzip, damaged)[0]
    data = bytearray(open(damaged, "rb").read())
    for position in range(32 + first_packed * 3 // 4, 32 + first_packed * 3 // 4 + 64, 4):
        data[position] ^= 0x5A
    with open(damaged, "wb") as f:
        f.write(data)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
