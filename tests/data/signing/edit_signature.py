#!/usr/bin/env python3
"""Makes the signed test files that a signing tool cannot make: it edits the Authenticode signature
(a DER PKCS #7 SignedData in the PE certificate table) of an already signed program.

  edit_signature.py graft-nested TARGET DONOR OUT
      OUT = TARGET whose primary signer also carries DONOR's whole signature as a nested signature
      (DONOR was signed over other content, so the nested signature does not match OUT).
  edit_signature.py add-signer TARGET DONOR OUT
      OUT = TARGET whose SignedData also holds DONOR's signer certificates and, after TARGET's own
      signer, DONOR's SignerInfo (which signed other content).
  edit_signature.py replace-signer TARGET DONOR OUT
      OUT = TARGET whose SignedData holds DONOR's signer certificates and DONOR's SignerInfo in
      place of its own: the content still names TARGET's digest, the signer signed other content.
  edit_signature.py forge-nested TARGET OUT
      OUT = TARGET (whose primary signer carries a nested signature) with one byte of the nested
      signer's signature value changed: the nested signature still names OUT's digest and its
      signer's certificate, but no longer verifies.
  edit_signature.py graft-stamp TARGET DONOR OUT
      OUT = TARGET (whose primary signer carries a nested signature without a time stamp) whose
      nested signer carries the RFC 3161 time stamp of DONOR's nested signer: a genuine time stamp,
      but of another signature value.
  edit_signature.py forge-stamp TARGET OUT
      OUT = TARGET (whose nested signer carries an RFC 3161 time stamp) with one byte of the time
      stamp's own signature value changed.
  edit_signature.py tst-info TARGET OUT
      OUT = the TSTInfo (DER) of the RFC 3161 time stamp that TARGET's nested signer carries: what a
      token signed by another authority can be made of (openssl cms -sign).
  edit_signature.py replace-stamp TARGET TOKEN OUT
      OUT = TARGET (whose nested signer carries an RFC 3161 time stamp) with TOKEN (a DER
      ContentInfo holding a SignedData) as that time stamp's token.
  edit_signature.py tamper TARGET OUT
      OUT = TARGET with one signed byte changed, the signature left as it was: a letter of the DOS
      stub's message, so that the program still runs.
"""
import struct
import sys

# 1.3.6.1.4.1.311.2.4.1, encoded with its tag and length.
NESTED_SIGNATURE_OID = bytes.fromhex('060a2b060104018237020401')
# 1.3.6.1.4.1.311.3.3.1 (an RFC 3161 time stamp of a signature), the same way.
TIME_STAMP_OID = bytes.fromhex('060a2b060104018237030301')


def read_tlv(data, pos):
    """Returns (tag, header length, value length) of the DER element at pos."""
    tag = data[pos]
    if tag & 0x1f == 0x1f:
        raise ValueError('multi-byte tags are not used here')
    first = data[pos + 1]
    if first < 0x80:
        return tag, 2, first
    count = first & 0x7f
    if count == 0 or count > 4:
        raise ValueError('unsupported length')
    return tag, 2 + count, int.from_bytes(data[pos + 2:pos + 2 + count], 'big')


def children(data):
    """The DER elements of a constructed value, each as its whole encoding."""
    out, pos = [], 0
    while pos < len(data):
        _, header, length = read_tlv(data, pos)
        out.append(data[pos:pos + header + length])
        pos += header + length
    return out


def value(element):
    _, header, length = read_tlv(element, 0)
    return element[header:header + length]


def encode(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


class SignedData:
    """The parts of a ContentInfo holding a SignedData that the edits touch."""

    def __init__(self, der):
        _, header, length = read_tlv(der, 0)
        der = der[:header + length]  # the certificate table pads after the DER
        content_type, explicit = children(value(der))
        self.content_type = content_type
        # version, digest algorithms, content, [0] certificates, [1] CRLs, signer infos
        self.fields = children(value(value(explicit)))

    def certificates_index(self):
        return next((i for i, f in enumerate(self.fields) if f[0] == 0xa0), None)

    def signers(self):
        return children(value(self.fields[-1]))

    def set_signers(self, signers):
        self.fields[-1] = encode(0x31, b''.join(signers))

    def add_certificates(self, certificates):
        i = self.certificates_index()
        if i is None:
            self.fields.insert(3, encode(0xa0, b''.join(certificates)))
        else:
            self.fields[i] = encode(0xa0, value(self.fields[i]) + b''.join(certificates))

    def certificates(self):
        i = self.certificates_index()
        return [] if i is None else children(value(self.fields[i]))

    def encode(self):
        signed_data = encode(0x30, b''.join(self.fields))
        return encode(0x30, self.content_type + encode(0xa0, signed_data))


def forge_signature_value(signer):
    """The SignerInfo with the last byte of its signature value (encryptedDigest) changed."""
    fields = children(value(signer))
    i = next(i for i, f in enumerate(fields) if f[0] == 0x04)
    forged = bytearray(value(fields[i]))
    forged[-1] ^= 0x01
    fields[i] = encode(0x04, bytes(forged))
    return encode(0x30, b''.join(fields))


def forge_nested(signer):
    """The SignerInfo whose nested signature's first signer carries a forged signature value."""
    fields = children(value(signer))
    if fields[-1][0] != 0xa1:
        raise ValueError('the signer has no unauthenticated attributes')
    attributes = children(value(fields[-1]))
    for i, attribute in enumerate(attributes):
        oid, values = children(value(attribute))
        if oid != NESTED_SIGNATURE_OID:
            continue
        nested_values = children(value(values))
        nested = SignedData(nested_values[0])
        nested_signers = nested.signers()
        nested_signers[0] = forge_signature_value(nested_signers[0])
        nested.set_signers(nested_signers)
        nested_values[0] = nested.encode()
        attributes[i] = encode(0x30, oid + encode(0x31, b''.join(nested_values)))
        fields[-1] = encode(0xa1, b''.join(attributes))
        return encode(0x30, b''.join(fields))
    raise ValueError('the signer has no nested signature')


def edit_nested_signer(signer, edit):
    """The SignerInfo whose nested signature's first signer is replaced by edit(that signer)."""
    fields = children(value(signer))
    attributes = children(value(fields[-1]))
    for i, attribute in enumerate(attributes):
        oid, values = children(value(attribute))
        if oid != NESTED_SIGNATURE_OID:
            continue
        nested_values = children(value(values))
        nested = SignedData(nested_values[0])
        nested_signers = nested.signers()
        nested_signers[0] = edit(nested_signers[0])
        nested.set_signers(nested_signers)
        nested_values[0] = nested.encode()
        attributes[i] = encode(0x30, oid + encode(0x31, b''.join(nested_values)))
        fields[-1] = encode(0xa1, b''.join(attributes))
        return encode(0x30, b''.join(fields))
    raise ValueError('the signer has no nested signature')


def edit_time_stamp(signer, edit):
    """The SignerInfo whose time stamp token is replaced by edit(token)."""
    fields = children(value(signer))
    attributes = children(value(fields[-1]))
    for i, attribute in enumerate(attributes):
        oid, values = children(value(attribute))
        if oid == TIME_STAMP_OID:
            attributes[i] = encode(0x30, oid + encode(0x31, edit(value(values))))
            fields[-1] = encode(0xa1, b''.join(attributes))
            return encode(0x30, b''.join(fields))
    raise ValueError('the signer has no time stamp')


def forge_token(token):
    signed = SignedData(token)
    signers = signed.signers()
    signers[0] = forge_signature_value(signers[0])
    signed.set_signers(signers)
    return signed.encode()


def tst_info(token):
    """The TSTInfo that a time stamp token signs: the OCTET STRING in its [0] eContent."""
    encapsulated = children(value(SignedData(token).fields[2]))
    return value(value(encapsulated[1]))


def add_unauthenticated_attribute(signer, attribute_oid, attribute_value):
    """Adds attribute_value to the signer's unauthenticated attribute of that type."""
    fields = children(value(signer))
    if fields[-1][0] == 0xa1:
        attributes = children(value(fields[-1]))
        fields.pop()
    else:
        attributes = []
    for i, attribute in enumerate(attributes):
        oid, values = children(value(attribute))
        if oid == attribute_oid:
            attributes[i] = encode(0x30, oid + encode(0x31, value(values) + attribute_value))
            break
    else:
        attributes.append(encode(0x30, attribute_oid + encode(0x31, attribute_value)))
    fields.append(encode(0xa1, b''.join(attributes)))
    return encode(0x30, b''.join(fields))


class PeFile:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = bytearray(f.read())
        pe = struct.unpack_from('<I', self.data, 0x3c)[0]
        if self.data[:2] != b'MZ' or self.data[pe:pe + 4] != b'PE\0\0':
            raise ValueError(path + ' is not a PE image')
        optional = pe + 24
        magic = struct.unpack_from('<H', self.data, optional)[0]
        directories = optional + (112 if magic == 0x20b else 96)
        self.security_entry = directories + 4 * 8

    def signature(self):
        offset, size = struct.unpack_from('<II', self.data, self.security_entry)
        if not size:
            raise ValueError('not signed')
        return bytes(self.data[offset + 8:offset + size])

    def set_signature(self, der):
        offset, size = struct.unpack_from('<II', self.data, self.security_entry)
        table = der + b'\0' * (-len(der) % 8)
        header = struct.pack('<IHH', 8 + len(table), 0x0200, 0x0002)
        self.data[offset:offset + size] = header + table
        struct.pack_into('<II', self.data, self.security_entry, offset, 8 + len(table))

    def save(self, path):
        with open(path, 'wb') as f:
            f.write(self.data)


def main(argv):
    command = argv[1]
    if command == 'tamper':
        target = PeFile(argv[2])
        position = target.data.find(b'This program cannot be run')
        if position < 0:
            raise SystemExit(argv[2] + ' has no DOS stub message')
        target.data[position] ^= 0x20
        target.save(argv[3])
        return 0
    if command == 'forge-nested':
        target = PeFile(argv[2])
        signed = SignedData(target.signature())
        signers = signed.signers()
        signers[0] = forge_nested(signers[0])
        signed.set_signers(signers)
        target.set_signature(signed.encode())
        target.save(argv[3])
        return 0
    if command == 'forge-stamp':
        target = PeFile(argv[2])
        signed = SignedData(target.signature())
        signers = signed.signers()
        signers[0] = edit_nested_signer(signers[0], lambda s: edit_time_stamp(s, forge_token))
        signed.set_signers(signers)
        target.set_signature(signed.encode())
        target.save(argv[3])
        return 0
    if command == 'tst-info':
        tokens = []
        edit_nested_signer(SignedData(PeFile(argv[2]).signature()).signers()[0],
                           lambda s: edit_time_stamp(s, lambda t: tokens.append(t) or t))
        with open(argv[3], 'wb') as f:
            f.write(tst_info(tokens[0]))
        return 0
    if command == 'replace-stamp':
        target = PeFile(argv[2])
        with open(argv[3], 'rb') as f:
            token = f.read()
        signed = SignedData(target.signature())
        signers = signed.signers()
        signers[0] = edit_nested_signer(signers[0], lambda s: edit_time_stamp(s, lambda t: token))
        signed.set_signers(signers)
        target.set_signature(signed.encode())
        target.save(argv[4])
        return 0
    target, donor = PeFile(argv[2]), PeFile(argv[3])
    signed = SignedData(target.signature())
    donor_der = donor.signature()
    if command == 'graft-nested':
        _, header, length = read_tlv(donor_der, 0)
        signers = signed.signers()
        signers[0] = add_unauthenticated_attribute(signers[0], NESTED_SIGNATURE_OID,
                                                   donor_der[:header + length])
        signed.set_signers(signers)
    elif command == 'graft-stamp':
        tokens = []
        edit_nested_signer(SignedData(donor_der).signers()[0],
                           lambda s: edit_time_stamp(s, lambda t: tokens.append(t) or t))
        signers = signed.signers()
        signers[0] = edit_nested_signer(
            signers[0], lambda s: add_unauthenticated_attribute(s, TIME_STAMP_OID, tokens[0]))
        signed.set_signers(signers)
    elif command in ('add-signer', 'replace-signer'):
        donor_signed = SignedData(donor_der)
        signed.add_certificates(donor_signed.certificates())
        kept = signed.signers() if command == 'add-signer' else []
        signed.set_signers(kept + donor_signed.signers()[:1])
    else:
        raise SystemExit('unknown command ' + command)
    target.set_signature(signed.encode())
    target.save(argv[4])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
