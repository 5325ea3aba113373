"""Builds the kirvane package's compiled module with the project's CMake.

`pip install --no-build-isolation .` runs this: CMake configures the core alone (no windows, no
command line, no tests) with KV_PYTHON, which compiles the core's static libraries
position-independent and links them into kirvane/_kirvane, and the module is put beside the
package's Python. KV_BUILD_JOBS sets the build's parallel jobs (default: the cores).
"""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("KV_BUILD_JOBS") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DKV_PYTHON=ON", "-DKV_CORE_ONLY=ON", "-DKV_TESTS=OFF", "-DKV_BENCH=OFF",
             f"-DPython_EXECUTABLE={sys.executable}",
             f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={target.parent}"],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_kirvane", "-j", jobs],
                       check=True)


# setuptools' own build folder would be build/, where the project's CMake build lives.
setup(ext_modules=[CMakeExtension("kirvane._kirvane")], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": str(ROOT / "build-python")}})
