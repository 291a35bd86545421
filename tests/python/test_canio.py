"""The Python module canio against the Linux build's libcanio.so and its
virtual cards: its records and status table against the C compiler's view of
canio.h, its exports against the library's, every export's arguments checked
(hostile_arguments.py under PYTHONMALLOC=debug), a host session through the
ctypes layer and one through the package's objects, and python3 -m canio
beside canio-info, in the build tree and installed.

Run by ctest (tests/CMakeLists.txt), which sets PYTHONPATH to the build's
python directory and names in the environment: CANIO_TEST_LIBRARY (the
library), CANIO_TEST_LAYOUT (record_layout, built from record_layout.c),
CANIO_TEST_INFO (canio-info), CANIO_TEST_NM (nm), CANIO_TEST_CMAKE and
CANIO_TEST_BUILD (for an install of the build tree). The tests that need
only the library and canio-info run again in a venv with the package
pip-installed from that install, and against an installed package (the
Debian one: scripts/consumer-test) when CANIO_TEST_PACKAGE_DIR names the
folder canio must be imported from.
"""
import ctypes
import json
import os
import subprocess
import sys
import tempfile
import typing
import unittest

import canio

NAMES = [b"vcan0a", b"vcan0b", b"vcan1a", b"vcan1b"]


def environment(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(name + " is not set (run through ctest)")
    return value


def run(command, env=None, cwd=None):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, cwd=cwd,
                          env=dict(os.environ, **env) if env else None)
    return done.returncode, done.stdout, done.stderr


def module_run(*args, env=None, cwd=None):
    return run([sys.executable, "-m", "canio"] + list(args), env=env, cwd=cwd)


class ImportedPackage(unittest.TestCase):
    def test_canio_comes_from_the_folder_named(self):
        folder = environment("CANIO_TEST_PACKAGE_DIR")
        self.assertEqual(os.path.dirname(os.path.dirname(os.path.abspath(canio.__file__))), folder)


class LayoutsAndStatuses(unittest.TestCase):
    """The generated structures and statuses as the C compiler sees canio.h."""

    @classmethod
    def setUpClass(cls):
        code, out, err = run([environment("CANIO_TEST_LAYOUT")])
        assert code == 0, err
        cls.lines = [line.split("\t") for line in out.splitlines()]

    def test_every_record_has_the_size_and_every_field_the_offset_and_size_of_c(self):
        records = {r.__name__: r for r in canio.RECORDS}
        c_records = [line[1] for line in self.lines if line[0] == "record"]
        self.assertEqual(sorted(c_records), sorted(records))
        for line in self.lines:
            if line[0] == "record":
                self.assertEqual(ctypes.sizeof(records[line[1]]), int(line[2]), line[1])
            elif line[0] == "field":
                record, field, offset, size = line[1], line[2], int(line[3]), int(line[4])
                descriptor = getattr(records[record], field)
                self.assertEqual((descriptor.offset, descriptor.size), (offset, size), record + "." + field)
        for record in canio.RECORDS:
            c_fields = [line[2] for line in self.lines if line[0] == "field" and line[1] == record.__name__]
            self.assertEqual([f[0] for f in record._fields_], c_fields, record.__name__)

    def test_status_names_and_texts_are_those_of_the_header(self):
        statuses = [line for line in self.lines if line[0] == "status"]
        self.assertEqual(len(statuses), len(canio.STATUS_TABLE))
        for _, value, name, text in statuses:
            self.assertEqual(canio.status_name(int(value)), name)
            self.assertEqual(canio.status_text(int(value)), text)
            self.assertEqual(getattr(canio, name), int(value))
        unknown = next(line for line in self.lines if line[0] == "unknown")
        for value in (1, 12345, -1000):
            self.assertEqual((canio.status_name(value), canio.status_text(value)), (unknown[1], unknown[2]))


class Exports(unittest.TestCase):
    def test_the_module_declares_exactly_the_exports_of_the_library(self):
        code, out, err = run([environment("CANIO_TEST_NM"), "-D", "--defined-only", environment("CANIO_TEST_LIBRARY")])
        self.assertEqual(code, 0, err)
        exported = {line.split()[-1] for line in out.splitlines() if " T " in line}
        self.assertEqual({name for name, _, _ in canio._generated.EXPORTS}, exported)

    def test_a_library_without_an_export_is_refused_by_name(self):
        with self.assertRaises(canio.LibraryError) as raised:
            canio.load("libc.so.6")
        self.assertIn("does not export canio_get_last_error", str(raised.exception))

    def test_a_file_that_is_no_library_is_refused(self):
        with tempfile.NamedTemporaryFile(suffix=".so") as junk:
            junk.write(b"not a library")
            junk.flush()
            with self.assertRaises(canio.LibraryError) as raised:
                canio.load(junk.name)
            self.assertIn("cannot load " + junk.name, str(raised.exception))


class HostileArguments(unittest.TestCase):
    """No argument a caller passes reaches the library unchecked."""

    def test_every_parameter_of_every_export_refuses_what_it_cannot_take(self):
        library = environment("CANIO_TEST_LIBRARY")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_arguments.py")
        code, out, err = run([sys.executable, script, library], env={"PYTHONMALLOC": "debug"})
        self.assertEqual(code, 0, err[-2000:])
        cases = [json.loads(line) for line in out.splitlines()]
        wrong = [c for c in cases if c["got"] != c["expected"]]
        self.assertEqual(wrong, [])
        # Every export ran once with valid arguments, and every parameter met hostile ones.
        self.assertEqual({c["export"] for c in cases if c["case"] == "valid"}, set(canio._generated.CONTRACTS))
        tried = {(c["export"], c["parameter"]) for c in cases}
        for name, contract in canio._generated.CONTRACTS.items():
            for p in contract["parameters"]:
                self.assertIn((name, p["name"]), tried)

    def test_the_header_decides_which_pointer_may_be_null_and_which_length_goes_with_a_buffer(self):
        contracts = canio._generated.CONTRACTS

        def parameter(export, name):
            return next(p for p in contracts[export]["parameters"] if p["name"] == name)
        for export, name, nullable, length, size in [
                ("canio_get_chip_param", "p1", "no", None, 4),
                ("canio_get_card_info_2", "info", "no", None, 240),
                ("canio_get_debug_strings", "buffer", "yes", "size", 1),
                ("canio_get_card_devdescr", "text", "yes", "len", 1),
                ("canio_read_treflist", "buffer", "no", "size", 256),
                ("canio_script_get_envvar", "out", "empty", "length", 1),
                ("canio_objbuf_write", "data", "yes", None, 64),
                ("canio_get_remote_info", "value", "yes", "size", 4)]:
            p = parameter(export, name)
            self.assertEqual((p["nullable"], p["length"], max(p["bytes"], p["element"])), (nullable, length, size),
                             export + " " + name)
        self.assertTrue(parameter("canio_find_first_channel_by_hw_type", "records")["table"])
        self.assertEqual(parameter("canio_find_channel_by_name", "records")["count"], "count")
        conventions = {name: c["convention"] for name, c in contracts.items()}
        self.assertEqual([conventions[n] for n in ("canio_set_bitrate", "canio_file_disk_format",
                                                   "canio_pin_get_digital", "canio_get_channel")],
                         ["plain", "translated", "reply", "value"])
        self.assertEqual([contracts[n]["failure"] for n in ("canio_get_rx_queue_level", "canio_get_next_valid_ch_name",
                                                             "canio_get_channel", "canio_map_rx_queue")],
                         ["negative", "walk_end", "answer", "null"])
        self.assertEqual(contracts["canio_set_bitrate"]["summary"], "Sets the bit timing as two words.")


class HostSession(unittest.TestCase):
    """A host's first steps through the module, on the virtual cards."""

    @classmethod
    def setUpClass(cls):
        cls.lib = canio.load(environment("CANIO_TEST_LIBRARY"))
        assert cls.lib.canio_build_channel_list() == canio.CANIO_OK

    def test_the_table_holds_the_four_virtual_channels(self):
        self.assertEqual(canio.channel_count(self.lib), 4)
        self.assertFalse(self.lib.canio_get_channel(4))
        self.assertFalse(self.lib.canio_get_channel(-1))
        records = canio.channel_records(self.lib)
        self.assertEqual([r.channel_name for r in records], NAMES)
        self.assertEqual(records[0].card_text, b"Virtual CAN card")
        self.assertEqual(records[0].handle, canio.INVALID_HANDLE)
        self.assertEqual((records[0].chip_p1, records[0].chip2_w8), (500000, 8000000))

    def test_a_copy_is_opened_used_and_closed_and_survives_a_refresh(self):
        lib = self.lib
        channel = canio.copy_record(lib.canio_get_channel(1).contents)
        self.assertEqual(lib.canio_open_channel(channel, 0), canio.CANIO_OK)
        self.assertNotEqual(channel.handle, canio.INVALID_HANDLE)
        self.assertTrue(channel.device_path.startswith(b"\\\\.\\vcan0b."))
        opened = bytes(channel)
        # A refresh of the table takes the library's record, not the copy.
        self.assertEqual(lib.canio_update_channel_entry(1), canio.CANIO_OK)
        self.assertEqual(bytes(channel), opened)
        self.assertEqual(lib.canio_get_channel(1).contents.handle, canio.INVALID_HANDLE)

        self.assertEqual(lib.canio_set_bitrate(channel.handle, 0x01, 0x1c), canio.CANIO_OK)  # 250 kbit/s
        p = [ctypes.c_uint32() for _ in range(5)]
        self.assertEqual(lib.canio_get_chip_param(channel.handle, *p), canio.CANIO_OK)
        self.assertEqual([v.value for v in p], [250000, 13, 2, 1, 1])
        self.assertEqual(lib.canio_activate_channel(channel.handle), canio.CANIO_OK)
        flags = ctypes.c_uint32()
        self.assertEqual(lib.canio_get_channel_status(channel.handle, ctypes.byref(flags)), canio.CANIO_OK)
        self.assertEqual(flags.value & 1, 1)  # on the bus
        self.assertEqual(lib.canio_get_rx_queue_level(channel.handle), 0)

        info = canio.canio_card_info_2()
        self.assertEqual(lib.canio_get_card_info_2(channel.handle, info), canio.CANIO_OK)
        self.assertEqual((info.word_16, info.text, info.word_40, info.value_0 >> 32),
                         (99, b"Virtual CAN card", 2, int.from_bytes(b"VCAN", "big")))

        # The application list: records linked by pointers, freed by the library.
        self.assertEqual(lib.canio_set_app_name(channel.handle, b"python host"), canio.CANIO_OK)
        apps = lib.canio_build_app_info_list()
        self.assertTrue(apps)
        found = []
        app = apps
        while app:
            entry = app.contents.first
            while entry:
                found.append((app.contents.name, entry.contents.word_80, entry.contents.word_72))
                entry = entry.contents.next
            app = app.contents.next
        lib.canio_delete_app_info_list(apps)
        self.assertIn((b"python host", 0, 1), found)

        self.assertEqual(lib.canio_deactivate_channel(channel.handle), canio.CANIO_OK)
        self.assertEqual(lib.canio_close_channel(channel), canio.CANIO_OK)
        self.assertEqual((channel.handle, channel.is_open), (canio.INVALID_HANDLE, 0))

    def test_texts_come_back_as_bytes_and_failures_as_statuses(self):
        lib = self.lib
        name = ctypes.create_string_buffer(4)
        self.assertEqual(lib.canio_get_first_valid_ch_name(name, len(name)), canio.CANIO_OK)
        self.assertEqual(name.value, b"vca")
        self.assertEqual(lib.canio_get_first_valid_ch_name(None, 4), canio.CANIO_FAIL)
        self.assertEqual(lib.canio_find_channel_by_name(lib.canio_get_channel(0), 4, b"vcan1a"), 2)
        self.assertEqual(lib.canio_activate_channel(canio.INVALID_HANDLE), canio.CANIO_FAIL)
        self.assertEqual(canio.status_name(lib.canio_get_last_error()), "CANIO_ERR_NO_DEVICE")


class Package(unittest.TestCase):
    """The package as a Python host uses it: str names, objects, exceptions,
    context managers."""

    def test_a_session_in_with_blocks_closes_and_frees_what_it_opened(self):
        library = environment("CANIO_TEST_LIBRARY")
        with canio.load(library) as lib:
            records = lib.channels()
            self.assertEqual([r.channel_name for r in records], [n.decode() for n in NAMES])
            self.assertIsInstance(records[0], canio.ChannelEntry)
            self.assertEqual((records[0].card_text, records[0].chip2_w8), ("Virtual CAN card", 8000000))
            self.assertIsNone(lib.get_channel(4))
            self.assertEqual(lib.find_channel_by_name(lib.canio_get_channel(0), 4, "vcan1a"), 2)
            with lib.open("vcan0b") as channel:
                self.assertTrue(channel.is_open)
                self.assertEqual(channel.set_bitrate(0x01, 0x1c), None)
                self.assertEqual(channel.get_chip_param(), (250000, 13, 2, 1, 1))
                self.assertEqual(channel.get_card_info_2().text, "Virtual CAN card")
                self.assertEqual(channel.get_card_devdescr(), "Virtual CAN card 0, 2 channels")
                self.assertEqual(channel.script_set_envvar(7, b"abc"), None)
                self.assertEqual(channel.script_get_envvar(7, 0, 3), b"abc")
                channel.set_app_name("python host")
                self.assertIn(("python host", 0, 1), [(a.name, e.word_80, e.word_72) for a in lib.apps()
                                                      for e in a.entries])
                self.assertEqual(lib._app_lists, set(), "apps() frees the library's list")
                self.assertTrue(lib.canio_build_app_info_list())  # left to the library's exit
                held = lib.open(2)  # left open: the library's exit closes it
            self.assertFalse(channel.is_open)
            self.assertEqual(channel.handle, canio.INVALID_HANDLE)
            self.assertEqual(lib.get_first_valid_ch_name(), "vcan0a")
            walk = [lib.get_next_valid_ch_name() for _ in range(4)]
            self.assertEqual(walk, ["vcan0b", "vcan1a", "vcan1b", None], "None at the end of the walk")
        self.assertFalse(held.is_open)
        self.assertEqual(lib._app_lists, set(), "the exit frees the lists left")
        self.assertEqual(lib.apps(), [], "no instance is left held")

    def test_failures_raise_one_exception_with_the_status_and_the_last_error(self):
        with canio.load(environment("CANIO_TEST_LIBRARY")) as lib:
            with lib.open("vcan0a") as channel:
                with self.assertRaises(canio.CanioError) as raised:
                    channel.set_bitrate(0x100, 0x1c)  # a register the virtual controller refuses
                e = raised.exception
                self.assertEqual((e.export, e.status, e.name, e.last_error_name),
                                 ("canio_set_bitrate", canio.CANIO_FAIL, "CANIO_FAIL", "CANIO_ERR_PARAM"))
                self.assertEqual(e.text, canio.status_text(canio.CANIO_FAIL))
                self.assertIn("CANIO_ERR_PARAM (101)", str(e))
                with self.assertRaises(canio.CanioError) as raised:  # a reply status of the export's own table
                    channel.pin_get_digital(4)
                self.assertEqual(raised.exception.name, "CANIO_ERR_IO_INVALID")
            for call in (lambda: lib.get_rx_queue_level(canio.INVALID_HANDLE),  # a value export's -1
                         lambda: lib.activate_channel(canio.INVALID_HANDLE)):
                with self.assertRaises(canio.CanioError) as raised:
                    call()
                self.assertEqual(raised.exception.last_error_name, "CANIO_ERR_NO_DEVICE")
            self.assertRaises(KeyError, lib.open, "vcan9z")
            self.assertRaises(ValueError, lib.set_bitrate, canio.INVALID_HANDLE, 2 ** 32, 0)
            self.assertRaises(TypeError, lib.set_app_name, canio.INVALID_HANDLE, b"bytes")

    def test_detect_available_configs_lists_each_channel_or_none(self):
        library = environment("CANIO_TEST_LIBRARY")
        configs = canio.detect_available_configs(library)
        self.assertEqual(configs[1], {"interface": "canio", "channel": "vcan0b", "card": "Virtual CAN card",
                                      "card_number": 0, "channel_number": 1, "serial": 10000,
                                      "firmware": "3.14.159"})
        self.assertEqual([c["channel"] for c in configs], [n.decode() for n in NAMES])
        code, out, err = run([sys.executable, "-c", "import canio, sys; print(canio.detect_available_configs(sys.argv[1]))",
                              library], env={"CANIO_STANDIN_EMPTY": "1"})
        self.assertEqual((code, out), (0, "[]\n"), err)
        self.assertEqual(canio.detect_available_configs("/no/such/libcanio.so"), [])

    def test_methods_carry_the_header_summary_and_type_hints(self):
        import inspect
        method = canio.Library.get_pin_info
        self.assertTrue(method.__doc__.startswith("Reads a description of a pin."))
        self.assertEqual(list(inspect.signature(method).parameters), ["self", "handle", "pin", "item", "size"])
        self.assertIs(inspect.signature(canio.Library.set_app_name).parameters["name"].annotation,
                      typing.Optional[str])


class Command(unittest.TestCase):
    """python3 -m canio prints the table canio-info prints."""

    def test_the_table_is_that_of_canio_info(self):
        library = environment("CANIO_TEST_LIBRARY")
        info = run([environment("CANIO_TEST_INFO"), "--library", library])
        mine = module_run("--library", library)
        self.assertEqual(mine[0], 0, mine[2])
        self.assertEqual(mine[1], info[1])
        self.assertEqual([line.split()[1] for line in mine[1].splitlines()[1:]], [n.decode() for n in NAMES])
        self.assertEqual(module_run(), mine, "the library built beside the package")

    def test_channels_named_or_by_index_as_canio_info_takes_them_and_json(self):
        library = environment("CANIO_TEST_LIBRARY")
        info = run([environment("CANIO_TEST_INFO"), "--library", library, "vcan1a", "0"])
        mine = module_run("--library", library, "vcan1a", "0")
        self.assertEqual((mine[0], mine[1]), (0, info[1]), mine[2])
        code, out, err = module_run("--library", library, "--json", "vcan1a", "0")
        self.assertEqual(code, 0, err)
        document = json.loads(out)
        configs = canio.detect_available_configs(library)
        self.assertEqual([(c["index"], c["channel"]) for c in document["channels"]], [(2, "vcan1a"), (0, "vcan0a")])
        first = document["channels"][0]
        self.assertEqual({k: first[k] for k in configs[2]}, configs[2])
        self.assertEqual((first["bitrate"], first["sample_point"], first["status_bits"]["0"], first["open"]),
                         (500000, 87.5, False, False))
        self.assertEqual((first["record"]["channel_name"], first["record"]["chip2_w8"]), ("vcan1a", 8000000))
        self.assertEqual(document["library"]["path"], library)
        code, out, err = module_run("--library", library, "vcan0a", "vcan9z")
        self.assertEqual((code, out, err), (1, "", "python3 -m canio: no channel named vcan9z (the table has 4)\n"))

    def test_no_card_bad_usage_and_output_that_cannot_be_written(self):
        library = environment("CANIO_TEST_LIBRARY")
        code, out, err = module_run("--library", library, env={"CANIO_STANDIN_EMPTY": "1"})
        self.assertEqual((code, out), (1, ""))
        self.assertIn("no card answered", err)
        self.assertIn("canio_get_last_error: CANIO_ERR_NO_DEVICE (129)", err)
        for args, message in [(["--bogus"], "unknown argument --bogus"), (["--library"], "--library needs a PATH"),
                              (["--library", "/no/such/libcanio.so"], "cannot load /no/such/libcanio.so")]:
            code, out, err = module_run(*args)
            self.assertEqual((code, out), (2, ""), args)
            self.assertIn(message, err)
        with open("/dev/full", "w") as full:
            done = subprocess.run([sys.executable, "-m", "canio", "--library", library], stdout=full,
                                  stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, "python3 -m canio: cannot write the standard output: No space left on device\n")

    def test_the_installed_module_lists_the_four_channels(self):
        with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as elsewhere:
            code, out, err = run([environment("CANIO_TEST_CMAKE"), "--install", environment("CANIO_TEST_BUILD"),
                                  "--prefix", prefix])
            self.assertEqual(code, 0, out + err)
            package = os.path.join(prefix, "lib", "python3", "dist-packages")
            self.assertEqual(sorted(os.listdir(os.path.join(package, "canio"))),
                             ["__init__.py", "__main__.py", "_arguments.py", "_generated.py", "_objects.py", "_places.py"])
            code, out, err = module_run(env={"PYTHONPATH": package}, cwd=elsewhere)
            self.assertEqual(code, 0, err)
            self.assertEqual([line.split()[1] for line in out.splitlines()[1:]], [n.decode() for n in NAMES])
            code, out, err = run([sys.executable, "-c", "import canio; print(canio.load().path)"],
                                 env={"PYTHONPATH": package}, cwd=elsewhere)
            self.assertEqual(out.strip(), os.path.join(prefix, "lib", "libcanio.so.0"), err)

    def test_the_python_component_installs_the_module_alone(self):
        with tempfile.TemporaryDirectory() as prefix:
            code, out, err = run([environment("CANIO_TEST_CMAKE"), "--install", environment("CANIO_TEST_BUILD"),
                                  "--prefix", prefix, "--component", "python"])
            self.assertEqual(code, 0, out + err)
            installed = sorted(os.path.relpath(os.path.join(d, f), prefix)
                               for d, _, files in os.walk(prefix) for f in files)
            self.assertEqual(installed, ["lib/python3/dist-packages/canio/" + f for f in
                                         ["__init__.py", "__main__.py", "_arguments.py", "_generated.py", "_objects.py", "_places.py"]])


class Venv(unittest.TestCase):
    """pip install of the install's Python folder into a venv, nothing fetched."""

    def test_the_package_pip_installed_in_a_venv_passes_these_tests_and_uninstalls(self):
        if os.environ.get("CANIO_TEST_PACKAGE_DIR"):
            raise unittest.SkipTest("already running on an installed package")
        cmake, build = environment("CANIO_TEST_CMAKE"), environment("CANIO_TEST_BUILD")
        with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as venv:
            code, out, err = run([cmake, "--install", build, "--prefix", prefix])
            self.assertEqual(code, 0, out + err)
            folder = os.path.join(prefix, "lib", "python3", "dist-packages")
            code, out, err = run([sys.executable, "-m", "venv", venv])
            self.assertEqual(code, 0, out + err)
            python = os.path.join(venv, "bin", "python")
            clean = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
            done = subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", folder],
                                  capture_output=True, text=True, timeout=300, env=clean)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"],
                                  capture_output=True, text=True, env=clean).stdout.strip()
            # The library travels inside the package: none is looked for beside the folder installed from.
            clean.update(CANIO_TEST_PACKAGE_DIR=site, CANIO_TEST_LIBRARY=os.path.join(site, "canio", "libcanio.so.0"))
            for k in ("CANIO_TEST_CMAKE", "CANIO_TEST_BUILD", "CANIO_TEST_LAYOUT", "CANIO_TEST_NM"):
                clean.pop(k, None)
            here = os.path.dirname(os.path.abspath(__file__))
            done = subprocess.run([python, "-m", "unittest", "test_canio"], capture_output=True, text=True,
                                  timeout=300, cwd=here, env=clean)
            self.assertEqual(done.returncode, 0, done.stderr[-3000:])
            self.assertIn("OK", done.stderr)
            done = subprocess.run([python, "-m", "pip", "uninstall", "-y", "canio"], capture_output=True, text=True,
                                  timeout=120, env=clean)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertFalse(os.path.exists(os.path.join(site, "canio")), "pip uninstall left files behind")


if __name__ == "__main__":
    unittest.main()
