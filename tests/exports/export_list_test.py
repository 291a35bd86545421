#!/usr/bin/env python3
"""The export list made from a header (cmake/canio-exports.py list): what it
finds in declarations written as C allows, and what it refuses."""
import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "cmake", "canio-exports.py")
spec = importlib.util.spec_from_file_location("canio_exports", TOOL)
exports = importlib.util.module_from_spec(spec)
spec.loader.exec_module(exports)

# A header with what the parser must pass over or take apart.
HEADER = r'''
#if defined(_WIN32)
#  define CANIO_API __declspec(dllexport)
#else
#  define CANIO_API \
     __attribute__((visibility("default")))
#endif
/* CANIO_API int CANIO_CALL commented_out(int x); */
// CANIO_API int CANIO_CALL commented_too(int x);
static inline const char* canio_text(int status) CANIO_NOEXCEPT { return status ? "(" : ")"; }
typedef struct canio_pair { int a[2]; } canio_pair;

CANIO_API canio_status CANIO_CALL canio_none(void) CANIO_NOEXCEPT;
CANIO_API const char *CANIO_CALL
    canio_text_of(canio_handle handle,   /* the device */
                  const char* name,
                  uint32_t * out) CANIO_NOEXCEPT;
CANIO_API void CANIO_CALL canio_on_done(canio_handle handle,
                                        void (CANIO_CALL *done)(void* context, int32_t status),
                                        void *context) CANIO_NOEXCEPT;
CANIO_API int32_t CANIO_CALL canio_arrays(const uint8_t data[8], char names[][16], unsigned long count);
'''


def parameters(export):
    return [(p["type"], p["name"]) for p in export["parameters"]]


class ExportList(unittest.TestCase):
    def test_declarations(self):
        found = exports.declarations(HEADER)
        self.assertEqual([(e["name"], e["result"], parameters(e)) for e in found], [
            ("canio_none", "canio_status", []),
            ("canio_text_of", "const char*",
             [("canio_handle", "handle"), ("const char*", "name"), ("uint32_t*", "out")]),
            ("canio_on_done", "void",
             [("canio_handle", "handle"), ("void (CANIO_CALL*)(void* context, int32_t status)", "done"),
              ("void*", "context")]),
            ("canio_arrays", "int32_t",
             [("const uint8_t[8]", "data"), ("char[][16]", "names"), ("unsigned long", "count")]),
        ])
        self.assertEqual(found[2]["parameters"][1]["declaration"],
                         "void (CANIO_CALL* done)(void* context, int32_t status)")

    def test_refused(self):
        for text, message in [
            ("CANIO_API int CANIO_CALL f(uint32_t);", "parameter 1 of f (uint32_t) has no name"),
            ("CANIO_API int CANIO_CALL f(int a, const char*);", "parameter 2 of f (const char*) has no name"),
            ("CANIO_API int CANIO_CALL f(unsigned int);", "has no name"),
            ("CANIO_API int CANIO_CALL f(const char* format, ...);", "variadic"),
            ("CANIO_API int CANIO_CALL f(void);\nCANIO_API int CANIO_CALL f(void);", "line 2: f is declared twice"),
            ("CANIO_API int CANIO_CALL f(void) { return 0; }", "not a plain declaration"),
            ("CANIO_API int f(void);", "CANIO_API without CANIO_CALL"),
            ("CANIO_API int CANIO_CALL (f)(void);", "no function name"),
            ("CANIO_API int CANIO_CALL f(int a;", "never closed"),
            ("int f(void);", "declares no export"),
        ]:
            with self.subTest(text=text):
                with self.assertRaises(exports.HeaderError) as caught:
                    exports.declarations(text)
                self.assertIn(message, str(caught.exception))

    def test_the_header(self):
        # canio.h itself: every export, each parameter named.
        with open(os.path.join(HERE, "..", "..", "include", "canio.h"), encoding="utf-8") as f:
            text = f.read()
        found = exports.declarations(text)
        names = [e["name"] for e in found]
        self.assertIn("canioBuildChannelListEx", names)
        set_bitrate = next(e for e in found if e["name"] == "canio_set_bitrate")
        self.assertEqual(parameters(set_bitrate), [("canio_handle", "handle"), ("uint32_t", "a"), ("uint32_t", "b")])
        self.assertTrue(all(p["name"] for e in found for p in e["parameters"]))
        exports.check_since(text, found)

    def test_since(self):
        documented = "/** Does f.\n * @since 0.1.0\n */\nCANIO_API int CANIO_CALL f(void);\n"
        for text, missing in [(documented, None),
                              # none, one that belongs to the export before, and a bare word
                              ("/** Does f. */\nCANIO_API int CANIO_CALL f(void);", "f"),
                              (documented + "CANIO_API int CANIO_CALL g(void);", "g"),
                              ("/** @since soon */\nCANIO_API int CANIO_CALL f(void);", "f")]:
            with self.subTest(text=text):
                if missing is None:
                    exports.check_since(text, exports.declarations(text))
                    continue
                with self.assertRaises(exports.HeaderError) as caught:
                    exports.check_since(text, exports.declarations(text))
                self.assertIn("no @since X.Y.Z in the documentation of " + missing + ":", str(caught.exception))


# What the generated layer must compile: exports whose parameters the old
# pattern (a parenthesis-free list, the last word a name) took apart wrongly.
EXTRA = r'''#pragma once
#include "%s"
#ifdef __cplusplus
extern "C" {
#endif
/** @since 0.1.0 */
CANIO_API void CANIO_CALL canio_on_done(canio_handle handle,
                                        void (CANIO_CALL *done)(void* context, int32_t status),
                                        void* context) CANIO_NOEXCEPT;
/** @since 0.1.0 */
CANIO_API int32_t CANIO_CALL canio_arrays(const uint8_t data[8], char names[][16], unsigned long count) CANIO_NOEXCEPT;
#ifdef __cplusplus
}
#endif
'''

DEFINITIONS = r'''#include "core/export_impl.h"
extern "C" void CANIO_CALL CANIO_EXPORT_IMPL(canio_on_done)(canio_handle, void (CANIO_CALL*)(void*, int32_t),
                                                            void*) noexcept {}
extern "C" int32_t CANIO_CALL CANIO_EXPORT_IMPL(canio_arrays)(const uint8_t*, char (*)[16], %s) noexcept {
    return 0;
}
'''


@unittest.skipUnless(shutil.which(os.environ.get("CXX", "g++")), "no C++ compiler")
class GeneratedLayer(unittest.TestCase):
    def test_compiles_and_checks_each_definition(self):
        root = os.path.join(HERE, "..", "..")
        with tempfile.TemporaryDirectory() as tmp:
            header = os.path.join(tmp, "canio.h")
            with open(header, "w") as f:
                f.write(EXTRA % os.path.abspath(os.path.join(root, "include", "canio.h")))
            listing = os.path.join(tmp, "exports.json")
            for args in (["list", header, listing], ["implementations", listing, os.path.join(tmp, "canio_implementations.h")],
                         ["wrappers", listing, os.path.join(tmp, "exports.cpp")]):
                subprocess.run(["python3", TOOL] + args, check=True)
            # A definition with the header's parameter types compiles; one
            # whose type differs is refused, not linked as another function.
            for count_type, compiles in [("unsigned long", True), ("unsigned int", False)]:
                with self.subTest(count_type=count_type):
                    with open(os.path.join(tmp, "definitions.cpp"), "w") as f:
                        f.write(DEFINITIONS % count_type)
                    result = subprocess.run(
                        [os.environ.get("CXX", "g++"), "-std=c++20", "-fsyntax-only", "-Wall", "-Werror", "-I", tmp,
                         "-I", os.path.join(root, "src"), os.path.join(tmp, "exports.cpp"),
                         os.path.join(tmp, "definitions.cpp")], capture_output=True, text=True)
                    self.assertEqual(result.returncode == 0, compiles, result.stderr)
                    if not compiles:
                        self.assertIn("canio_arrays_impl", result.stderr)


if __name__ == "__main__":
    unittest.main()
