#!/usr/bin/env python3
"""list_delay_imports.py PE_FILE

Prints the delay-loaded imports of a Windows PE file, in the form check_windows_imports.sh reads:
"dll NAME" for each library, "fn NAME FUNCTION" for each function it imports by name ("fn NAME #N"
for one imported by ordinal). Exits 2 when the file is not a PE file.

A delay-loaded library is loaded by its bare name when a function of it is first called, so it is
searched for in the program's folder first like an ordinary import, and a function that the running
Windows lacks fails then instead of at load time. objdump shows only the delay-import directory of
the PE header, which MinGW's linker leaves empty: the descriptors that dlltool's delay-import
libraries bring sit in the code section. So besides the directory, every section is searched for
such descriptors: attributes 1 (addresses are relative), the library name, its handle, its address
table and its name table at addresses inside the image, and the three fields after them zero.
"""
import re
import struct
import sys

NAME = re.compile(rb"[A-Za-z0-9_.+-]{1,255}")


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ" or len(data) < 0x40:
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic == 0x10B:
            self.image_base = struct.unpack_from("<I", data, optional + 28)[0]
            self.thunk_size = 4
            directories = optional + 96
            directory_count = struct.unpack_from("<I", data, optional + 92)[0]
        elif magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
            self.thunk_size = 8
            directories = optional + 112
            directory_count = struct.unpack_from("<I", data, optional + 108)[0]
        else:
            raise ValueError("unknown optional header")
        self.image_size = struct.unpack_from("<I", data, optional + 56)[0]
        self.delay_directory = 0
        if directory_count > 13:
            self.delay_directory = struct.unpack_from("<I", data, directories + 13 * 8)[0]
        self.sections = []
        for i in range(sections):
            virtual_size, address, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, optional + optional_size + 40 * i + 8)
            self.sections.append((address, virtual_size, raw_offset, raw_size))

    def offset(self, rva):
        """The file offset of an address that has bytes in the file, else None."""
        for address, virtual_size, raw_offset, raw_size in self.sections:
            if address <= rva < address + max(virtual_size, raw_size) and rva - address < raw_size:
                return raw_offset + rva - address
        return None

    def c_string(self, rva):
        start = self.offset(rva)
        if start is None:
            return None
        end = self.data.find(b"\0", start, start + 512)
        return None if end < 0 else self.data[start:end]

    def descriptor(self, offset):
        """The library and function names of the descriptor at |offset|, or None when it is none."""
        if offset is None or offset + 32 > len(self.data):
            return None
        fields = struct.unpack_from("<8I", self.data, offset)
        attributes, name, handle, address_table, name_table = fields[:5]
        if name == 0:
            return None
        if not attributes & 1:
            # The oldest form holds virtual addresses instead of relative ones.
            name, handle, address_table, name_table = (
                (value - self.image_base) & 0xFFFFFFFF
                for value in (name, handle, address_table, name_table))
        library = self.c_string(name)
        if library is None or not NAME.fullmatch(library):
            return None
        if not all(0 < value < self.image_size for value in (handle, address_table, name_table)):
            return None
        functions = []
        entry = self.offset(name_table)
        while entry is not None and entry + self.thunk_size <= len(self.data):
            thunk = int.from_bytes(self.data[entry:entry + self.thunk_size], "little")
            if thunk == 0:
                return library.decode(), functions
            if thunk >> (8 * self.thunk_size - 1):
                functions.append("#%d" % (thunk & 0xFFFF))
            else:
                function = self.c_string((thunk & 0xFFFFFFFF) + 2)
                if function is None or not NAME.fullmatch(function):
                    return None
                functions.append(function.decode())
            entry += self.thunk_size
        return None

    def delay_imports(self):
        found = {}
        if self.delay_directory:
            offset = self.offset(self.delay_directory)
            while offset is not None:
                result = self.descriptor(offset)
                if result is None:
                    break
                found[offset] = result
                offset += 32
        pattern = b"\x01\0\0\0"
        for address, virtual_size, raw_offset, raw_size in self.sections:
            end = raw_offset + raw_size - 32
            offset = self.data.find(pattern, raw_offset, end + 4)
            while 0 <= offset <= end:
                if (offset - raw_offset) % 4 == 0 and offset not in found and \
                        self.data[offset + 20:offset + 32] == bytes(12):
                    result = self.descriptor(offset)
                    if result is not None:
                        found[offset] = result
                offset = self.data.find(pattern, offset + 1, end + 4)
        return found.values()


def main(argv):
    if len(argv) != 2:
        print("usage: list_delay_imports.py PE_FILE", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            pe = PeFile(f.read())
    except (OSError, ValueError, struct.error) as error:
        print("%s: %s" % (argv[1], error), file=sys.stderr)
        return 2
    for library, functions in pe.delay_imports():
        print("dll", library)
        for function in functions:
            print("fn", library, function)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
