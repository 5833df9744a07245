"""Every program built in the tree loads its libraries from where they were installed, never
from the directory it is started in.

An empty entry in a program's run path (RPATH or RUNPATH) stands for the current directory
to the loader, and a relative one for a directory below it: a libQt6Core.so.6 left there would
be loaded in place of the system's. Each program is checked twice: its run path as readelf
shows it, and the libraries the loader picks when it is started in a directory that holds a
stand-in for every library the program loads (LD_TRACE_LOADED_OBJECTS: the loader resolves
them and exits before the program runs).

Usage: python3 tests/runpath_test.py BUILD_DIR [unittest arguments]
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None  # from the command line
# Directories of the build tree that hold no program the build makes: CMake's own probes,
# CPack's staging copies and the package test's unpacked package (written while this runs).
SKIPPED_DIRS = {"CMakeFiles", "_CPack_Packages", os.path.join("packaging", "deb")}


def elf_type(path):
    """2 for an executable, 3 for a shared object or position-independent executable, None
    for anything that is not an ELF file."""
    try:
        with open(path, "rb") as f:
            header = f.read(18)
    except OSError:
        return None
    if len(header) < 18 or header[:4] != b"\x7fELF":
        return None
    return int.from_bytes(header[16:18], "little" if header[5] == 1 else "big")


def built_programs(build_dir):
    programs = []
    for root, dirs, files in os.walk(build_dir):
        here = os.path.relpath(root, build_dir)
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIPPED_DIRS and os.path.join(here, d) not in SKIPPED_DIRS)
        for name in sorted(files):
            path = os.path.join(root, name)
            if not os.path.islink(path) and os.access(path, os.X_OK) and elf_type(path) in (2, 3):
                programs.append(path)
    return programs


def run_path_entries(program):
    """The entries of the program's RPATH and RUNPATH, in order; None when it has neither."""
    out = subprocess.run(["readelf", "-dW", program], capture_output=True, text=True,
                         check=True).stdout
    paths = re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", out)
    if not paths:
        return None
    return [entry for path in paths for entry in path.split(":")]


def loaded_libraries(program, cwd):
    """Library name -> the file the loader resolves it to, when started in cwd."""
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    env.pop("LD_LIBRARY_PATH", None)
    env.pop("LD_PRELOAD", None)
    result = subprocess.run([program], cwd=cwd, env=env, capture_output=True, text=True,
                            timeout=60)
    # "name => file (address)", or "file (address)" when the loader opened it by that name
    # alone: the program's interpreter, or a library found through an empty entry.
    return {name: file or name
            for name, file in re.findall(r"^\s*(\S+)(?: => (\S+))? \(0x", result.stdout, re.M)}


class RunPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.programs = built_programs(BUILD_DIR)

    def test_the_tree_has_programs(self):
        names = {os.path.basename(path) for path in self.programs}
        self.assertIn("tevrin", names, f"no program found in {BUILD_DIR}")

    def test_no_empty_or_relative_entry(self):
        for program in self.programs:
            with self.subTest(program=os.path.relpath(program, BUILD_DIR)):
                entries = run_path_entries(program)
                if entries is None:
                    continue
                for entry in entries:
                    self.assertNotEqual(entry, "", f"an empty entry in {entries}")
                    self.assertTrue(entry.startswith(("/", "$ORIGIN", "${ORIGIN}")),
                                    f"the entry {entry!r} is relative to the current directory")

    def test_a_library_in_the_current_directory_is_not_loaded(self):
        for program in self.programs:
            if elf_type(program) == 3 and not self.has_interpreter(program):
                continue  # a shared library, not a program
            with self.subTest(program=os.path.relpath(program, BUILD_DIR)):
                with tempfile.TemporaryDirectory(prefix="tevrin-runpath-") as clean:
                    expected = loaded_libraries(program, clean)
                self.assertIn("libc.so.6", expected, "the loader resolved nothing")
                with tempfile.TemporaryDirectory(prefix="tevrin-runpath-") as planted:
                    # The same libraries under their own names, here: loaded from here, they
                    # would work, and only where they came from would tell.
                    for name, path in expected.items():
                        if "/" not in name and os.path.isabs(path):
                            os.symlink(path, os.path.join(planted, name))
                    loaded = loaded_libraries(program, planted)
                    self.assertEqual(loaded.keys(), expected.keys())
                    from_here = sorted(name for name, path in loaded.items()
                                       if path != expected[name])
                    self.assertFalse(from_here, "loaded from the current directory")

    @staticmethod
    def has_interpreter(path):
        out = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True,
                             check=True).stdout
        return "Requesting program interpreter" in out


def main():
    global BUILD_DIR
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR [unittest arguments]")
    BUILD_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()


if __name__ == "__main__":
    main()
