"""The build step of the kem Python package (pip install, python3 -m build).

CMake builds the extension kem._kem from this repository, with the library
linked in statically, for the interpreter running this script; setuptools
packs it with the package's Python files. Offline: everything comes from the
repository and Debian's packages (cmake, a C++ compiler, python3-dev,
pybind11-dev, libjpeg-dev, libpng-dev).

Environment: CMAKE (the cmake program), CMAKE_BUILD_PARALLEL_LEVEL (build
jobs, default every core), KEM_CMAKE_ARGS (further configure arguments).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(kem VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Builds the extension's CMake target and copies it where setuptools wants it."""

    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", "cmake")
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            cmake, "-S", ROOT, "-B", build,
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DCMAKE_MODULE_LINKER_FLAGS=-s",  # the optimised code of the tested builds, without its debug data
            "-DKEM_BUILD_TESTS=OFF", "-DKEM_BUILD_BENCH=OFF", "-DKEM_BUILD_JAVA=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ] + shlex.split(os.environ.get("KEM_CMAKE_ARGS", ""))
        p = subprocess.run(configure, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        sys.stdout.write(p.stdout)
        missing = re.search(r"kem Python package: not built: (.*)", p.stdout)
        if p.returncode or missing:
            raise SystemExit("kem: cannot build the extension: " +
                             (missing.group(1) if missing else "CMake's configuration failed (above)"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run([cmake, "--build", build, "--target", "kem_python_module", "-j", jobs], check=True)
        built = os.path.join(build, "python", "kem", "_kem" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    packages=["kem"],
    package_data={"kem": ["_kem.pyi", "py.typed"]},
    ext_modules=[Extension("kem._kem", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
