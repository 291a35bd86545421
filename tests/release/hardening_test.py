#!/usr/bin/env python3
"""scripts/hardening-check on small programs built with and without each
hardening: it passes the hardened ones and names what each other lacks."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "hardening-check")
# What the build runs after every PE link.
PE_IMAGE = os.path.join(HERE, "..", "..", "cmake", "canio-pe-image.py")

PROGRAM = r'''
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
    char line[64];
    snprintf(line, sizeof line, "%s", argc > 1 ? argv[1] : "");
    if (fgets(line, argc, stdin)) fputs(line, stdout);
    return (int)strlen(line);
}
'''
# A section both writable and executable.
WRITABLE_CODE = PROGRAM + '__asm__(".section .wx,\\"awx\\"\\n.byte 0xc3\\n.text\\n");\n'
HARDENED = ["-O2", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-fPIE", "-pie", "-Wl,-z,relro,-z,now",
            "-fcf-protection=full", "-Wl,-z,shstk"]
MINGW = "x86_64-w64-mingw32-gcc-posix"


def check(*paths):
    result = subprocess.run([sys.executable, CHECK] + list(paths), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    return result.returncode, result.stdout


class HardeningCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        for name, text in [("program.c", PROGRAM), ("writable.c", WRITABLE_CODE),
                           ("helper.c", "int helper(void) { return 1; }\n"),
                           ("uses_helper.c", "int helper(void);\nint main(void) { return helper(); }\n")]:
            with open(os.path.join(self.tmp, name), "w") as f:
                f.write(text)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def build(self, compiler, name, source, flags):
        out = os.path.join(self.tmp, name)
        subprocess.run([compiler, os.path.join(self.tmp, source), "-o", out] + flags + ["-L" + self.tmp],
                       check=True, capture_output=True)
        if compiler == MINGW and not name.startswith("raw-"):
            subprocess.run([sys.executable, PE_IMAGE, out], check=True)
        return out

    def expect(self, cases, compiler):
        for name, source, flags, problem in cases:
            with self.subTest(name=name):
                code, out = check(self.build(compiler, name, source, flags))
                if problem is None:
                    self.assertEqual(code, 0, out)
                    self.assertTrue(out.startswith("ok "), out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(problem, out)

    def test_elf(self):
        self.expect([
            ("hardened", "program.c", HARDENED, None),
            ("no PIE", "program.c", HARDENED[:3] + ["-fno-PIE", "-no-pie", "-Wl,-z,relro,-z,now"],
             "not a position-independent executable"),
            ("lazy binding", "program.c", HARDENED + ["-Wl,-z,lazy"], "no BIND_NOW"),
            ("no RELRO", "program.c", HARDENED + ["-Wl,-z,norelro"], "no RELRO"),
            ("no canary", "program.c", HARDENED + ["-fno-stack-protector"], "no stack protector"),
            ("not fortified", "program.c", HARDENED + ["-U_FORTIFY_SOURCE"], "not fortified: fgets"),
            ("executable stack", "program.c", HARDENED + ["-Wl,-z,execstack"], "executable stack"),
            ("no CET", "program.c", HARDENED[:-2], "no shadow-stack mark"),
            ("no end-branch markers", "program.c", HARDENED + ["-fcf-protection=return"], "no end-branch marker"),
        ], "gcc")

    @unittest.skipUnless(shutil.which(MINGW), "no mingw-w64")
    def test_pe(self):
        self.build(MINGW, "helper.dll", "helper.c", ["-shared"])
        with open(os.path.join(self.tmp, "resources.rc"), "w") as f:
            f.write("1 VERSIONINFO\nBEGIN\nEND\n")
        subprocess.run(["x86_64-w64-mingw32-windres", os.path.join(self.tmp, "resources.rc"),
                        "-o", os.path.join(self.tmp, "resources.o")], check=True)
        self.expect([
            ("hardened.exe", "program.c", ["-O2"], None),
            ("fixed.exe", "program.c", ["-Wl,--disable-dynamicbase"], "no ASLR"),
            ("low-entropy.exe", "program.c", ["-Wl,--disable-high-entropy-va"], "no high-entropy ASLR"),
            ("no-dep.exe", "program.c", ["-Wl,--disable-nxcompat"], "no DEP"),
            ("writable-code.exe", "writable.c", [], "section .wx both writable and executable"),
            ("raw-linked.exe", "program.c", ["-O2"], "section .idata writable"),
            ("raw-resources.exe", "program.c", ["-O2", os.path.join(self.tmp, "resources.o")],
             "section .rsrc writable"),
            ("raw-stamped.exe", "program.c", ["-O2", "-Wl,--insert-timestamp"], "time stamp"),
            ("helper-user.exe", "uses_helper.c", ["-lhelper"], "imports from helper.dll, not system DLLs"),
        ], MINGW)
        # A byte changed after linking: the checksum no longer follows.
        exe = os.path.join(self.tmp, "hardened.exe")
        with open(exe, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 0xFF]))
        code, out = check(exe)
        self.assertEqual(code, 1, out)
        self.assertIn("its bytes give", out)

    def test_nothing_to_check(self):
        code, out = check(os.path.join(self.tmp, "program.c"))
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
