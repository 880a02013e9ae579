#!/usr/bin/python3
"""Folds a disc image into the input form of the UDF fuzz target (fuzz/UdfFuzzDevice.h): one
record (le32 sector, le16 byte count, the bytes) for every 2048-byte sector that holds anything
but zeros, its trailing zeros left off; the last sector always gets a record, so that the folded
image is as long as the original.

    udf_fold.py IMAGE OUTPUT
"""
import struct
import sys


def fold(image):
    out = bytearray()
    sectors = (len(image) + 2047) // 2048
    for sector in range(sectors):
        data = image[sector * 2048:(sector + 1) * 2048].rstrip(b"\0")
        if data or sector == sectors - 1:
            out += struct.pack("<IH", sector, len(data)) + data
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        folded = fold(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(folded)
