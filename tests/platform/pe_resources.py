"""Reads what a built executable says about its version, without running it:
the resources of a PE file (the version resource, the manifest) and the
printable strings of any binary, as `strings` finds them.

check_executable() compares them with the version of the project's
CMakeLists.txt and with the commit of its git checkout.
"""
import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree

RT_VERSION = 16
RT_MANIFEST = 24
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

# The supportedOS ids Microsoft gives for each Windows version.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def project_version(source):
    """The VERSION of project(egsa87kml ...) in source/CMakeLists.txt."""
    with open(f"{source}/CMakeLists.txt", encoding="utf-8") as f:
        match = re.search(r"^project\(egsa87kml\s+VERSION\s+([0-9.]+)", f.read(),
                          re.MULTILINE)
    if not match:
        raise AssertionError("no project(egsa87kml VERSION ...) in CMakeLists.txt")
    return match.group(1)


def source_commit(source):
    """The short id of source's checked-out commit; "" for a tree without
    .git or without git."""
    try:
        done = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel",
                               "--short", "HEAD"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    except OSError:
        return ""
    lines = done.stdout.split()
    # Only a checkout of its own counts, not a repository the tree lies in.
    if done.returncode != 0 or len(lines) != 2 or \
            os.path.realpath(lines[0]) != os.path.realpath(source):
        return ""
    return lines[1]


def printable_strings(data, shortest=4):
    """The runs of printable ASCII in data, as `strings` lists them."""
    return [m.group().decode("ascii")
            for m in re.finditer(rb"[\x20-\x7e]{%d,}" % shortest, data)]


def pe_resources(data):
    """The resources of the PE image data: {(type, name, language): bytes},
    numeric ids as ints, named ones as str. Raises ValueError when data is
    no PE image."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if resource_size == 0:
        return {}
    table = []
    for i in range(sections):
        header = optional + optional_size + 40 * i
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, header + 8)
        table.append((rva, max(size, raw_size), raw))

    def offset(rva_):
        for start, size, raw in table:
            if start <= rva_ < start + size:
                return raw + rva_ - start
        raise ValueError(f"RVA {rva_:#x} in no section")

    base = offset(resource_rva)

    def name_of(field):
        if field & 0x80000000:
            at = base + (field & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return field

    found = {}

    def walk(directory, path):
        named, numbered = struct.unpack_from("<12xHH", data, base + directory)
        for i in range(named + numbered):
            field, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            key = path + (name_of(field),)
            if target & 0x80000000:
                walk(target & 0x7FFFFFFF, key)
            else:
                rva_, size = struct.unpack_from("<II", data, base + target)
                start = offset(rva_)
                found[key] = data[start:start + size]

    walk(0, ())
    return found


def _align4(n):
    return (n + 3) & ~3


def _version_block(data, at):
    """One block of a version resource at offset at: (key, value bytes,
    children, end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = _align4(key_end + 2)
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:min(pos + size, end)]
    pos = _align4(pos + size)
    children = []
    while pos < end:
        child = _version_block(data, pos)
        children.append(child)
        pos = _align4(child[3])
    return key, value, children, end


def version_info(blob):
    """The version resource blob read: (file version numbers, product
    version numbers, {string table key: {name: text}}, [(language,
    code page)] of the translations)."""
    key, value, children, _ = _version_block(blob, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"version resource named {key!r}")
    fixed = struct.unpack_from("<13I", value)
    if fixed[0] != VS_FIXEDFILEINFO_SIGNATURE:
        raise ValueError("no VS_FIXEDFILEINFO")

    def numbers(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    tables, translations = {}, []
    for name, _, blocks, _ in children:
        if name == "StringFileInfo":
            for table, _, strings, _ in blocks:
                tables[table] = {k: v.decode("utf-16-le").split("\0")[0]
                                 for k, v, _, _ in strings}
        elif name == "VarFileInfo":
            for var, data, _, _ in blocks:
                if var == "Translation":
                    translations += [struct.unpack_from("<HH", data, i)
                                     for i in range(0, len(data) - 3, 4)]
    return (numbers(fixed[2], fixed[3]), numbers(fixed[4], fixed[5]), tables,
            translations)


def manifest_failures(text, dotted):
    """What the application manifest text lacks."""
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return [f"the manifest is no well-formed XML ({error}): Windows would "
                "refuse to start the executable"]
    failures = []
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        failures.append(f"manifest root {root.tag} is no asm.v1 assembly 1.0")
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is not None and identity.get("version") != dotted:
        failures.append(f"assemblyIdentity version {identity.get('version')!r},"
                        f" expected {dotted!r}")
    long_paths = root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/"
                              f"{WINDOWS_SETTINGS_2016}longPathAware")
    if [e.text for e in long_paths] != ["true"]:
        failures.append("no longPathAware true in the manifest's windowsSettings")
    ids = {e.get("Id").lower() for e in root.findall(
        f"{COMPATIBILITY}compatibility/{COMPATIBILITY}application/"
        f"{COMPATIBILITY}supportedOS")}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in ids]
    if missing:
        failures.append("supportedOS missing for " + ", ".join(missing))
    unknown = sorted(ids - set(SUPPORTED_OS))
    if unknown:
        failures.append("unknown supportedOS ids " + ", ".join(unknown))
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        failures.append(f"requestedExecutionLevel {levels}, expected asInvoker")
    return failures


def check_executable(path, version, commit):
    """What the executable at path lacks of version (project(VERSION)) and
    commit (a short id, or "" for none): a list of failures, empty when
    all is there. A PE file also has its version resource and manifest
    checked."""
    with open(path, "rb") as f:
        data = f.read()
    failures = []
    line = f"egsa87kml {version}" + (f" (commit {commit})" if commit else "")
    if line not in printable_strings(data):
        found = [s for s in printable_strings(data) if s.startswith("egsa87kml ")]
        failures.append(f"no string {line!r} in the binary (found {found})")
    if data[:2] != b"MZ":
        return failures

    numbers = tuple(int(n) for n in version.split(".")) + (0, 0, 0)
    numbers = numbers[:4]
    dotted = ".".join(str(n) for n in numbers)
    resources = pe_resources(data)
    versions = [blob for (kind, _, _), blob in resources.items() if kind == RT_VERSION]
    if len(versions) != 1:
        failures.append(f"{len(versions)} version resources, expected one")
    else:
        file_numbers, product_numbers, tables, translations = version_info(versions[0])
        for what, got in (("file", file_numbers), ("product", product_numbers)):
            if got != numbers:
                failures.append(f"fixed {what} version {got}, expected {numbers}")
        # Explorer shows the string table of a listed translation.
        keys = [f"{language:04X}{codepage:04X}" for language, codepage in translations]
        shown = [tables[k] for k in tables if k.upper() in keys]
        if len(shown) != 1:
            failures.append(f"string tables {sorted(tables)} for translations {keys}")
        strings = shown[0] if shown else {}
        expected = {
            "FileVersion": dotted,
            "ProductVersion": version,
            "ProductName": "egsa87kml",
            "OriginalFilename": "egsa87kml.exe",
            "Comments": f"commit {commit}" if commit else None,
        }
        for name, value in expected.items():
            if strings.get(name) != value:
                failures.append(f"{name} {strings.get(name)!r}, expected {value!r}")
        if not strings.get("FileDescription"):
            failures.append("no FileDescription")
    manifests = {name: blob for (kind, name, _), blob in resources.items()
                 if kind == RT_MANIFEST}
    # Id 1 is the manifest the loader reads when it creates the process.
    if list(manifests) != [1]:
        failures.append(f"manifest resources {list(manifests)}, expected id 1")
    else:
        failures += manifest_failures(manifests[1], dotted)
    return failures
