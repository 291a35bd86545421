"""The build backend of the Python package canio (pyproject.toml names it),
standard library only, so that `pip install` of this folder needs nothing
from a package index.

It makes a wheel of the package beside it with the library the package
would load bundled into it (the file _places.py finds: the install's or
the build tree's), so that the package installed into any environment
finds its library in its own folder. The wheel's tag says so: the
library's system and processor (linux_x86_64, win_amd64).

Every time in the wheel is SOURCE_DATE_EPOCH (by default 1980-01-01) and
its entries go in name order, so one tree gives the same bytes every time.

Run as a program, it writes the wheel into the directory given:

    python3 canio_wheel.py OUTPUT-DIRECTORY
"""
import base64
import hashlib
import importlib.util
import os
import platform
import re
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, "canio")
NAME = "canio"
SUMMARY = "Python interface to canio, the interface library for CAN bus interface cards"
MODULES = ("__init__.py", "__main__.py", "_arguments.py", "_generated.py", "_objects.py")


def _module(name):
    spec = importlib.util.spec_from_file_location("canio_wheel_" + name, os.path.join(PACKAGE, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def version():
    with open(os.path.join(PACKAGE, "_generated.py"), encoding="utf-8") as f:
        text = f.read()
    parts = [re.search(r"^VERSION_%s = (\d+)$" % part, text, re.M) for part in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise RuntimeError("canio/_generated.py gives no version")
    return ".".join(p.group(1) for p in parts)


def library():
    """(file name, path) of the library the package beside this file loads."""
    places = _module("_places")
    for relative in places.LIBRARY_DIRS:
        path = os.path.normpath(os.path.join(PACKAGE, relative, places.LIBRARY_FILE)) if relative else None
        if path and os.path.isfile(path):
            return places.LIBRARY_FILE, path
    raise RuntimeError("no %s beside the package %s to bundle (install or build the library first)" %
                       (places.LIBRARY_FILE, PACKAGE))


def tag(library_file):
    if library_file.endswith(".dll"):
        return "py3-none-win_amd64"
    return "py3-none-linux_%s" % platform.machine().lower().replace("-", "_")


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d\n" % (name, digest, len(data))


def build(directory):
    """Writes the wheel into directory and returns its file name."""
    v = version()
    library_file, library_path = library()
    wheel_tag = tag(library_file)
    info = "%s-%s.dist-info" % (NAME, v)
    files = {}
    for module in MODULES:
        with open(os.path.join(PACKAGE, module), "rb") as f:
            files["canio/" + module] = (f.read(), 0o644)
    with open(os.path.join(PACKAGE, "_places.py"), encoding="utf-8") as f:
        library_line = next(line for line in f if line.startswith("LIBRARY_FILE"))
    files["canio/_places.py"] = (("# Written by canio_wheel.py: the library is bundled in the package's folder.\n" +
                                  library_line + 'LIBRARY_DIRS = (".",)\n').encode(), 0o644)
    with open(library_path, "rb") as f:
        files["canio/" + library_file] = (f.read(), 0o755)
    files[info + "/METADATA"] = (("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\n"
                                  "License: MIT\nRequires-Python: >=3.8\n" % (NAME, v, SUMMARY)).encode(), 0o644)
    files[info + "/WHEEL"] = (("Wheel-Version: 1.0\nGenerator: canio_wheel\nRoot-Is-Purelib: false\nTag: %s\n" %
                               wheel_tag).encode(), 0o644)
    files[info + "/top_level.txt"] = (b"canio\n", 0o644)
    record = "".join(_record_line(name, data) for name, (data, _) in sorted(files.items()))
    files[info + "/RECORD"] = ((record + info + "/RECORD,,\n").encode(), 0o644)

    when = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800") or "315532800")
    stamp = time.gmtime(max(when, 315532800))[:6]
    name = "%s-%s-%s.whl" % (NAME, v, wheel_tag)
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_DEFLATED) as z:
        # RECORD last, as wheels keep it.
        for entry in sorted(files, key=lambda n: (n.endswith("/RECORD"), n)):
            data, mode = files[entry]
            item = zipfile.ZipInfo(entry, stamp)
            item.external_attr = (0o100000 | mode) << 16
            item.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(item, data)
    os.replace(path + ".new", path)
    return name


# ---- the build backend hooks pip calls

def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return build(wheel_directory)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python3 canio_wheel.py OUTPUT-DIRECTORY")
    try:
        print(os.path.join(sys.argv[1], build(sys.argv[1])))
    except (OSError, RuntimeError) as e:
        sys.exit("canio_wheel.py: %s" % e)
