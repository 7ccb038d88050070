# SPDX-License-Identifier: MIT
"""The Python package skelvane for pip and python3 -m build: setuptools
drives the project's CMake build of the module, linked with the library
into one extension, and installs the package folder python/skelvane/ (every
module and subpackage in it) with it. The version is the top CMakeLists.txt's.

Needs, besides setuptools and wheel: CMake 3.22 or later, a C++20 compiler,
Python 3's headers and pybind11 (Debian: cmake g++ python3-dev pybind11-dev;
ninja-build is used when present). Each is checked before the build starts,
and a missing one is named."""
import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, find_packages, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(\w+ VERSION ([0-9.]+)", f.read(), re.M)
    if not found:
        sys.exit("setup.py: no project(... VERSION x.y.z) line in CMakeLists.txt")
    return found.group(1)


def missing(what, debian):
    sys.exit(f"setup.py: building the module needs {what}, which is not found "
             f"(Debian: apt-get install {debian})")


def check_tools():
    cmake = shutil.which("cmake")
    if not cmake:
        missing("CMake 3.22 or later", "cmake")
    compiler = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not compiler or not shutil.which(compiler.split()[0]):
        missing("a C++20 compiler (or CXX naming one)", "g++")
    include = sysconfig.get_paths()["include"]
    if not os.path.isfile(os.path.join(include, "Python.h")):
        missing(f"Python {sys.version_info.major}.{sys.version_info.minor}'s headers "
                f"(Python.h in {include})", "python3-dev")
    return cmake


def check_wheel():
    """A wheel (what pip builds) needs the package wheel under setuptools
    before 70.1, which lacks bdist_wheel of its own; an interpreter other
    than Debian's (pyenv's, a bare venv) often has neither it nor numpy."""
    if not {"bdist_wheel", "dist_info"} & set(sys.argv):
        return
    try:
        import wheel  # noqa: F401
    except ImportError:
        try:
            from setuptools.command import bdist_wheel  # noqa: F401
        except ImportError:
            sys.exit(f"setup.py: building a wheel with {sys.executable} needs the package "
                     "wheel, which it lacks (Debian: apt-get install python3-wheel and run "
                     "pip from /usr/bin/python3 or a venv made with /usr/bin/python3 -m venv "
                     "--system-site-packages; another Python: its pip install wheel, or pip "
                     "install . without --no-build-isolation where it reaches an index)")


class CMakeExtension(Extension):
    def __init__(self):
        super().__init__("skelvane._skelvane", sources=[])


class CMakeBuild(build_ext):
    """Builds the module's target in a CMake tree under build_temp and
    copies the extension to where setuptools packs it."""

    def build_extension(self, ext):
        cmake = check_tools()
        tree = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [cmake, "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", "-DSKELVANE_BUILD_CLI=OFF",
                     "-DSKELVANE_BUILD_DESKTOP=OFF", "-DSKELVANE_PYTHON_SELF_CONTAINED=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, 6))
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", tree, "--target", "skelvane_python", "-j", jobs],
                       check=True)
        built = os.path.join(tree, "python", "skelvane")
        names = [n for n in os.listdir(built) if n.startswith("_skelvane") and n.endswith(".so")]
        if len(names) != 1:
            sys.exit(f"setup.py: the CMake build left {names or 'no extension'} in {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, names[0]), target)


check_wheel()
setup(
    version=project_version(),
    packages=find_packages(where="python"),
    package_dir={"": "python"},
    package_data={"skelvane": ["*.pyi", "py.typed"]},
    ext_modules=[CMakeExtension()],
    cmdclass={"build_ext": CMakeBuild},
    # Kept out of the CMake build tree build/ and out of the sources.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)
