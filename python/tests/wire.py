"""The wire format's records, for tests that write blobs by hand."""


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    return bytes(out + bytes([n]))


def record(field, data):
    return varint(field << 3 | 2) + varint(len(data)) + data
