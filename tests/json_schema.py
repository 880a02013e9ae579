#!/usr/bin/env python3
"""Checks the tool's --json output against schema 1 as the manual page writes it down.

    json_schema.py entries FILE...   every line of each FILE is an entry object or an error object
    json_schema.py info FILE...      each FILE is one info object on one line

The schema is the table below: for each kind of object, its members, whether each is required,
and the type (and pattern) of its value. A member not in the table, a missing required member, a
null, or a value of the wrong type fails the check, with the line and the member. Exit status 0
when everything conforms.
"""
import json
import re
import sys

DATE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2}$")
UTC = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
DESCRIPTOR_DATE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{2}[+-]\d{2}:\d{2}$")
HEX = re.compile(r"^([0-9a-f]{2})*$")
OCTAL = re.compile(r"^[0-7]{4}$")
TYPES = {"file", "directory", "symlink", "char-device", "block-device", "fifo", "socket"}
SOURCES = {"iso", "joliet", "rockridge", "udf"}
REASONS = {"read error", "unsafe name, skipped", "duplicate name, skipped",
           "directory loop, skipped"}


def uint(v):
    return isinstance(v, int) and not isinstance(v, bool) and v >= 0


def text(v):
    return isinstance(v, str)


def matches(pattern):
    return lambda v: isinstance(v, str) and pattern.match(v) is not None


def one_of(values):
    return lambda v: v in values


def true(v):
    return v is True


def boolean(v):
    return isinstance(v, bool)


# name: (required, check)
ENTRY = {
    "path": (True, text), "path_hex": (False, matches(HEX)),
    "name": (True, text), "name_hex": (False, matches(HEX)),
    "type": (True, one_of(TYPES)), "size": (True, uint),
    "mtime": (False, matches(UTC)), "recorded": (False, matches(DATE)),
    "mode": (False, matches(OCTAL)), "uid": (False, uint), "gid": (False, uint),
    "nlink": (False, uint),
    "target": (False, text), "target_hex": (False, matches(HEX)),
    "extent": (True, uint), "sections": (True, lambda v: uint(v) and v >= 1),
    "hidden": (False, true), "associated": (False, true),
    "source": (True, one_of(SOURCES)),
}
ERROR = {"error": (True, one_of(REASONS)), "path": (True, text), "path_hex": (False, matches(HEX))}


def error_object(members):
    return lambda v: isinstance(v, dict) and not check_object(v, members, "")


def date_or_error(v):
    return matches(DESCRIPTOR_DATE)(v) or (isinstance(v, dict) and v == {"error": "invalid date"})


def id_members(*keys):
    table = {}
    for key in keys:
        table[key] = (False, text)
        table[key + "_hex"] = (False, matches(HEX))
    return table


def number_members(*keys):
    table = {}
    for key in keys:
        table[key] = (True, uint)
        table[key + "_big_endian"] = (False, uint)
    return table


def array_of(members):
    return lambda v: isinstance(v, list) and all(
        isinstance(e, dict) and not check_object(e, members, "") for e in v)


DESCRIPTOR = {
    "sector": (False, uint),
    "type": (False, one_of({"boot", "primary", "supplementary", "enhanced", "partition",
                            "terminator", "unknown"})),
    "type_code": (False, uint), "joliet_level": (False, one_of({1, 2, 3})),
    "el_torito": (False, true), "error": (False, one_of({"read error", "no terminator"})),
}
BOOT_ENTRY = {
    "platform": (False, one_of({"x86", "PowerPC", "Mac", "EFI"})), "platform_id": (False, uint),
    "media": (False, one_of({"no emulation", "1.2 MB floppy", "1.44 MB floppy", "2.88 MB floppy",
                             "hard disk"})),
    "media_type": (False, uint), "bootable": (False, boolean), "indicator": (False, uint),
    "load_sector": (False, uint), "sector_count": (False, uint),
    "partitions": (False, lambda v: isinstance(v, list)),
    "error": (False, one_of({"rest unreadable"})),
}


# The UDF part: the reasons its volume structure could not be read, as the UDF line says them.
UDF_FAILURE = re.compile(
    r"^((tag checksum|descriptor CRC|tag location) mismatch at sector \d+"
    r"|read error at sector \d+|damaged logical volume descriptor at sector \d+"
    r"|no anchor at sector 256|no logical volume descriptor|no partition descriptor"
    r"|block size differs from the anchor's|no virtual allocation table"
    r"|metadata file unreadable|no file set descriptor|out of memory|no UDF file system)$")
UDF_READ = {
    **id_members("volume_id"),
    "revision": (True, matches(re.compile(r"^[0-9a-f]\.[0-9a-f]{2}$"))),
    "revision_code": (True, uint), "nsr": (False, one_of({2, 3})),
    "partitions": (True, array_of({
        "sector": (True, uint), "sectors": (True, uint), "metadata": (False, true),
        "virtual": (False, true), "sparable": (False, true)})),
    "block_size": (True, one_of({512, 1024, 2048, 4096, 8192, 16384, 32768})),
}


def udf_part(v):
    """Either the readable volume's members, or its "error" alone."""
    if isinstance(v, dict) and "error" in v:
        return error_object({"error": (True, matches(UDF_FAILURE))})(v)
    return error_object(UDF_READ)(v)


INFO = {
    "schema": (True, one_of({1})),
    **id_members("system_id", "volume_id", "volume_set_id", "publisher_id", "data_preparer_id",
                 "application_id", "copyright_file_id", "abstract_file_id",
                 "bibliographic_file_id"),
    "volume_space": (True, error_object({**number_members("sectors"), "bytes": (True, uint)})),
    **number_members("logical_block_size", "volume_set_size", "volume_sequence_number",
                     "path_table_size"),
    "root_directory": (True, error_object(number_members("extent", "size"))),
    "created": (False, date_or_error), "modified": (False, date_or_error),
    "expires": (False, date_or_error), "effective": (False, date_or_error),
    "descriptors": (True, array_of(DESCRIPTOR)),
    "joliet": (False, error_object(id_members("volume_id"))),
    "rock_ridge": (False, error_object({"id": (False, text), "id_hex": (False, matches(HEX)),
                                        "error": (False, one_of({"root directory unreadable"}))})),
    "udf": (False, udf_part),
    "el_torito": (False, error_object({
        "catalog_sector": (True, uint),
        "error": (False, one_of({"catalog unreadable", "no validation entry",
                                 "checksum mismatch"})),
        "entries": (False, array_of(BOOT_ENTRY))})),
    "partitions": (False, error_object({
        "table": (False, one_of({"MBR", "GPT"})), "count": (False, uint), "more": (False, true),
        "gpt_header_block": (False, uint), "block_size": (False, one_of({512, 2048})),
        "error": (False, one_of({"GPT header CRC mismatch", "GPT entry CRC mismatch",
                                 "GPT header out of limits", "GPT entries unreadable"})),
        "entries": (False, array_of({
            "index": (True, uint), "first_block": (True, uint), "block_count": (True, uint),
            "mbr_type": (False, uint), "active": (False, true),
            "type_guid": (False, matches(re.compile(
                r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")))}))})),
    "image_size": (False, uint), "image_shorter_by": (False, uint),
}
INFO_ERROR = {"error": (True, one_of({"read error"}))}
# An image whose only file system is UDF.
UDF_INFO = {"schema": (True, one_of({1})), "udf": (True, udf_part), "image_size": (False, uint)}
# An image the volume cannot be opened on, in place of every other line.
OPEN_ERROR = {"error": (True, one_of({"initialize error", "no Rock Ridge names",
                                      "no Joliet names"})),
              "code": (False, uint)}


def check_object(obj, members, where):
    """The faults of obj against members, as a list of texts."""
    faults = []
    if not isinstance(obj, dict):
        return ["%snot an object" % where]
    for key, value in obj.items():
        if key not in members:
            faults.append("%sunknown member %r" % (where, key))
        elif value is None:
            faults.append("%snull member %r" % (where, key))
        elif not members[key][1](value):
            faults.append("%smember %r has a wrong value %r" % (where, key, value))
    for key, (required, _) in members.items():
        if required and key not in obj:
            faults.append("%smissing member %r" % (where, key))
    for key in list(obj):
        if key.endswith("_hex") and key[:-4] not in obj:
            faults.append("%s%r without its text" % (where, key))
    return faults


def main():
    kind = sys.argv[1]
    faults = []
    for path in sys.argv[2:]:
        faults += check_file(kind, path)
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


def check_file(kind, path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    faults = []
    for number, raw in enumerate(lines, 1):
        where = "%s:%d: " % (path, number)
        try:
            obj = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            faults.append(where + "not JSON: %s" % e)
            continue
        if kind == "entries" and "error" in obj and "path" not in obj:
            faults += check_object(obj, OPEN_ERROR, where)
        elif kind == "entries":
            faults += check_object(obj, ERROR if "error" in obj else ENTRY, where)
        else:
            table = INFO_ERROR if "error" in obj else INFO
            if "udf" in obj and "descriptors" not in obj:
                table = UDF_INFO
            faults += check_object(obj, table, where)
    if kind == "info" and len(lines) != 1:
        faults.append("%s: %d lines, not one object" % (path, len(lines)))
    return faults


if __name__ == "__main__":
    main()
