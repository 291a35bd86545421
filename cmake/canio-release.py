#!/usr/bin/env python3
"""What scripts/package makes of the release builds, the same bytes from the
same input wherever and whenever it runs: every entry's time is
SOURCE_DATE_EPOCH, owners are root, modes are 0755 (directories and
programs) or 0644, entries are in name order.

  canio-release.py archive STAGE TOP OUTPUT
      packs the install tree STAGE as OUTPUT (.zip or .tar.gz), under the
      top directory TOP.
  canio-release.py debs BUILD OUTPUT-DIRECTORY
      installs the build's components (configured for the prefix /usr) into
      one tree per Debian package (PACKAGES below) and builds each with
      dpkg-deb into OUTPUT-DIRECTORY; a package whose components install
      nothing is not built.
  canio-release.py sums DIRECTORY
      writes DIRECTORY/SHA256SUMS for the files beside it.
"""
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

MAINTAINER = "canio developers <canio@packages.invalid>"
SUMMARY = "interface library for CAN bus interface cards"
ABOUT = """canio is the user-mode interface library for CAN bus interface cards:
it discovers the installed cards and their channels, keeps a table of the
channels found, opens channel instances and turns every operation into one
fixed-layout device-control request to the kernel driver. On Linux it
serves two virtual cards over an in-process stand-in, for development and
tests."""

# The Debian packages: each takes the install components named, in
# Debian's sections, with the dependencies dpkg-shlibdeps finds in its
# binaries and those given ({version} is the release's). A package whose
# components install nothing is not built.
PACKAGES = [
    {"package": "libcanio0", "components": ["runtime"], "section": "libs", "multi_arch": "same",
     "summary": SUMMARY, "about": "This package holds the shared library.", "depends": [], "library": True},
    {"package": "libcanio-dev", "components": ["development"], "section": "libdevel", "multi_arch": "same",
     "summary": SUMMARY + " - development files",
     "about": "This package holds the header, the link to the library, the pkg-config\n"
              "file, the CMake package, the header's HTML reference and canio(7).",
     "depends": ["libcanio0 (= {version})"]},
    {"package": "canio-tools", "components": ["tools"], "section": "net", "multi_arch": "foreign",
     "summary": SUMMARY + " - tools",
     "about": "This package holds canio-info, which lists the channels the library\n"
              "finds, and canio-trace, which shows a trace the library wrote.",
     "depends": ["libcanio0 (= {version})"]},
    {"package": "python3-canio", "components": ["python"], "section": "python", "multi_arch": "foreign",
     "architecture": "all", "summary": SUMMARY + " - Python 3 module",
     "about": "This package holds the Python 3 module canio, which calls the\nlibrary through ctypes.",
     "depends": ["python3:any", "libcanio0 (>= {version})"]},
]


def epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not value.isdigit():
        sys.exit("canio-release.py: SOURCE_DATE_EPOCH must hold the release's time (seconds since 1970)")
    return int(value)


def mode_of(path):
    """0755 for directories and programs, 0644 for everything else."""
    if os.path.isdir(path) or os.stat(path).st_mode & 0o111:
        return 0o755
    return 0o644


def entries(stage):
    """Every path below stage, relative, in name order (a directory before its contents)."""
    found = []
    for parent, dirs, files in os.walk(stage):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(parent, name), stage))
    return sorted(found, key=lambda p: p.split(os.sep))


def pack_tar(stage, top, output, when):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for rel in [""] + entries(stage):
            path = os.path.join(stage, rel)
            info = tarfile.TarInfo(os.path.join(top, rel).rstrip("/"))
            info.mtime, info.uid, info.gid, info.uname, info.gname = when, 0, 0, "root", "root"
            if os.path.islink(path):
                info.type, info.linkname, info.mode = tarfile.SYMTYPE, os.readlink(path), 0o777
                tar.addfile(info)
            elif os.path.isdir(path):
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.size, info.mode = os.path.getsize(path), mode_of(path)
                with open(path, "rb") as f:
                    tar.addfile(info, f)
    with open(output, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=when, compresslevel=9) as z:
        z.write(raw.getvalue())


def pack_zip(stage, top, output, when):
    # Zip times are local times without a zone, from 1980 on: the release's
    # time as UTC.
    stamp = time.gmtime(max(when, 315532800))[:6]
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for rel in [""] + entries(stage):
            path = os.path.join(stage, rel)
            if os.path.islink(path):
                sys.exit("canio-release.py: %s is a link, which a zip archive does not keep" % path)
            name = os.path.join(top, rel).rstrip("/").replace(os.sep, "/")
            info = zipfile.ZipInfo(name + ("/" if os.path.isdir(path) else ""), stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = (mode_of(path) | (0o040000 if os.path.isdir(path) else 0o100000)) << 16
            if os.path.isdir(path):
                info.external_attr |= 0x10
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read())


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, **kwargs).stdout


def installed_size(root):
    """Installed-Size in KiB as dpkg counts it: each file rounded up, one for each other entry."""
    total = 0
    for rel in entries(root):
        path = os.path.join(root, rel)
        if rel.split(os.sep)[0] == "DEBIAN":
            continue
        total += (os.path.getsize(path) + 1023) // 1024 if os.path.isfile(path) and not os.path.islink(path) else 1
    return total


def is_elf(path):
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def copyright_text(license_path):
    with open(license_path, encoding="utf-8") as f:
        text = f.read().strip("\n")
    holder = re.search(r"Copyright \(c\) (.*)", text)
    indented = "\n".join(" " + (line if line.strip() else ".") for line in text.split("\n"))
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: canio\n\n"
            "Files: *\nCopyright: %s\nLicense: %s\n%s\n" %
            (holder.group(1) if holder else "the canio developers", text.split("\n")[0].strip(), indented))


def gzip_file(path, when):
    with open(path, "rb") as f:
        data = f.read()
    with open(path + ".gz", "wb") as out, gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=when,
                                                        compresslevel=9) as z:
        z.write(data)
    os.remove(path)


def build_debs(build, output):
    when = epoch()
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line)
            if m:
                cache[m.group(1)] = m.group(2)
    if cache.get("CMAKE_INSTALL_PREFIX") != "/usr":
        sys.exit("canio-release.py: %s is not configured for the prefix /usr" % build)
    version = cache["CMAKE_PROJECT_VERSION"]
    source = cache["canio_SOURCE_DIR"]
    arch = run(["dpkg", "--print-architecture"]).strip()
    with open(os.path.join(build, "generated", "exports.json"), encoding="utf-8") as f:
        exports = sorted(e["name"] for e in json.load(f)["exports"])
    work = tempfile.mkdtemp(prefix="canio-debs-")
    packed = set()
    try:
        # Every file the build installs lies in a package: one installed
        # without a component (or in one no package takes) would reach the
        # archives and no package.
        everything = os.path.join(work, "everything")
        run(["cmake", "--install", build, "--strip"], env=dict(os.environ, DESTDIR=everything))
        os.makedirs(os.path.join(work, "debian"))
        open(os.path.join(work, "debian", "control"), "w").close()  # what dpkg-shlibdeps asks for
        for p in PACKAGES:
            name = p["package"]
            root = os.path.join(work, "debian", name)
            for component in p["components"]:
                run(["cmake", "--install", build, "--component", component, "--strip"],
                    env=dict(os.environ, DESTDIR=root))
            if os.path.isdir(root):
                packed.update(rel for rel in entries(root) if not os.path.isdir(os.path.join(root, rel)))
            if not os.path.isdir(root):
                print("%s: nothing installed by its components (%s), not built" % (name, ", ".join(p["components"])))
                continue
            # Documents in the package's own folder; the licence as its copyright.
            doc = os.path.join(root, "usr", "share", "doc", name)
            upstream_doc = os.path.join(root, "usr", "share", "doc", "canio")
            if os.path.isdir(upstream_doc):
                shutil.move(upstream_doc, doc)
                if os.path.exists(os.path.join(doc, "LICENSE")):
                    os.remove(os.path.join(doc, "LICENSE"))
            os.makedirs(doc, exist_ok=True)
            with open(os.path.join(doc, "copyright"), "w", encoding="utf-8") as f:
                f.write(copyright_text(os.path.join(source, "LICENSE")))
            with open(os.path.join(doc, "changelog"), "w", encoding="utf-8") as f:
                f.write("canio (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n" %
                        (version, version, MAINTAINER,
                         time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))))
            gzip_file(os.path.join(doc, "changelog"), when)
            for rel in entries(root):
                if re.match(r"usr/share/man/man[0-9]/[^/]+\.[0-9]$", rel.replace(os.sep, "/")):
                    gzip_file(os.path.join(root, rel), when)
            for rel in entries(root):
                path = os.path.join(root, rel)
                if not os.path.islink(path):
                    os.chmod(path, mode_of(path))

            control = os.path.join(root, "DEBIAN")
            os.makedirs(control)
            depends = [d.format(version=version) for d in p["depends"]]
            binaries = [os.path.join(root, rel) for rel in entries(root) if is_elf(os.path.join(root, rel))]
            if binaries:
                found = run(["dpkg-shlibdeps", "-O"] + ["-e" + b for b in binaries], cwd=work,
                            stderr=subprocess.DEVNULL)
                m = re.search(r"^shlibs:Depends=(.*)$", found, re.M)
                if m:
                    depends = [d.strip() for d in m.group(1).split(",")] + depends
            fields = [("Package", name), ("Source", "canio"), ("Version", version),
                      ("Architecture", p.get("architecture", arch)), ("Multi-Arch", p["multi_arch"]),
                      ("Maintainer", MAINTAINER), ("Installed-Size", str(installed_size(root))),
                      ("Depends", ", ".join(depends)), ("Section", p["section"]), ("Priority", "optional"),
                      ("Description", p["summary"] + "\n" + "\n".join(
                          " " + (line if line else ".") for line in (ABOUT + "\n\n" + p["about"]).split("\n")))]
            with open(os.path.join(control, "control"), "w", encoding="utf-8") as f:
                f.write("".join("%s: %s\n" % (k, v) for k, v in fields if v))
            sums = []
            for rel in entries(root):
                path = os.path.join(root, rel)
                if rel.split(os.sep)[0] != "DEBIAN" and os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        sums.append("%s  %s\n" % (hashlib.md5(f.read()).hexdigest(), rel))
            with open(os.path.join(control, "md5sums"), "w", encoding="utf-8") as f:
                f.write("".join(sums))
            if p.get("library"):
                # The library's interface: every export, from the export list.
                with open(os.path.join(control, "shlibs"), "w", encoding="utf-8") as f:
                    f.write("libcanio 0 %s (>= %s)\n" % (name, version))
                with open(os.path.join(control, "symbols"), "w", encoding="utf-8") as f:
                    f.write("libcanio.so.0 %s #MINVER#\n" % name + "".join(
                        " %s@Base %s\n" % (e, version) for e in exports))
                with open(os.path.join(control, "triggers"), "w", encoding="utf-8") as f:
                    f.write("activate-noawait ldconfig\n")
            for rel in entries(control):
                os.chmod(os.path.join(control, rel), 0o644)
            os.chmod(control, 0o755)
            # dpkg-deb only lowers later times to SOURCE_DATE_EPOCH; a
            # checkout's own file times are earlier and its own.
            for rel in [""] + entries(root):
                os.utime(os.path.join(root, rel), (when, when), follow_symlinks=False)
            deb = os.path.join(output, "%s_%s_%s.deb" % (name, version, p.get("architecture", arch)))
            run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z6", "--threads-max=1", "--build", root, deb],
                env=dict(os.environ, SOURCE_DATE_EPOCH=str(when)))
            print("packed " + deb)
        left = sorted(rel for rel in entries(everything)
                      if not os.path.isdir(os.path.join(everything, rel)) and rel not in packed)
        if left:
            sys.exit("canio-release.py: installed by the build but in no package (an install rule without the"
                     " COMPONENT of a package): " + ", ".join(left))
    finally:
        shutil.rmtree(work)


def write_sums(directory):
    lines = []
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if name != "SHA256SUMS" and os.path.isfile(path):
            with open(path, "rb") as f:
                lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))
    with open(os.path.join(directory, "SHA256SUMS"), "w", encoding="utf-8") as f:
        f.write("".join(lines))


def main(argv):
    if len(argv) == 5 and argv[1] == "archive":
        stage, top, output = argv[2:]
        (pack_zip if output.endswith(".zip") else pack_tar)(stage, top, output, epoch())
        print("packed " + output)
    elif len(argv) == 4 and argv[1] == "debs":
        build_debs(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "sums":
        write_sums(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
