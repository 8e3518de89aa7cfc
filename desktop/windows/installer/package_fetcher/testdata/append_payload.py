#!/usr/bin/env python3
"""append_payload.py IN OUT DATA_FILE [--align 8]

Copies the executable IN to OUT with a payload trailer appended: "VNU", the bytes of DATA_FILE and
their length as 32 bits little-endian. With --align N, zero bytes go between the image and the
trailer so that OUT's length is a multiple of N: a signing tool then appends its certificate table
right after the trailer, without padding of its own in between.
"""
import struct
import sys


def main():
    args = sys.argv[1:]
    align = 1
    if "--align" in args:
        i = args.index("--align")
        align = int(args[i + 1])
        del args[i:i + 2]
    source, target, data_file = args
    image = open(source, "rb").read()
    data = open(data_file, "rb").read()
    trailer = b"VNU" + data + struct.pack("<I", len(data))
    padding = (-(len(image) + len(trailer))) % align
    with open(target, "wb") as out:
        out.write(image + b"\0" * padding + trailer)


if __name__ == "__main__":
    main()
