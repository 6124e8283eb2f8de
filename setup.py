"""Builds the wheel of vesk_py with the project's own CMake build.

`pip install --no-build-isolation .` and `python3 -m build --wheel --no-isolation` run
`build_ext` below: it fetches the pinned grammar sources (npm) when they are missing,
configures build/wheel without tests, builds only the module target and its libraries, and
puts the module at the wheel's top level beside the stub package vesk_py-stubs (the type
stubs and the py.typed marker). The wheel is
tagged for the stable ABI of the limited API version the module is compiled against, and
that version is the minimum Python. CMAKE_ARGS adds configure arguments (a compiler
launcher, say); VESK_JOBS caps the build's job count.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(vesk VERSION ([0-9.]+)", text).group(1)


def limited_api() -> tuple[int, int]:
    """(major, minor) of the Py_LIMITED_API value the module target is compiled with."""
    text = (ROOT / "py" / "CMakeLists.txt").read_text()
    value = int(re.search(r"Py_LIMITED_API=0x([0-9A-Fa-f]{8})", text).group(1), 16)
    return value >> 24, (value >> 16) & 0xFF


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        subprocess.run([str(ROOT / "scripts" / "fetch_grammars")], check=True)
        bdir = ROOT / "build" / "wheel"
        configure = ["cmake", "-S", str(ROOT), "-B", str(bdir), "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", "-DVESK_TESTS=OFF",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("VESK_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(bdir), "--target", "vesk_py", "-j", jobs],
                       check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(bdir / "py" / "vesk_py.abi3.so", target)
        # The stubs go in a stub-only package: type checkers look for "<module>-stubs" in
        # site-packages, and py.typed inside it keeps the marker out of site-packages' root.
        stubs = target.parent / "vesk_py-stubs"
        stubs.mkdir(exist_ok=True)
        shutil.copyfile(ROOT / "py" / "vesk_py.pyi", stubs / "__init__.pyi")
        shutil.copyfile(ROOT / "py" / "py.typed", stubs / "py.typed")


def require_wheel_command() -> None:
    """pip asks for bdist_wheel before it builds anything; without it the error would name a
    missing command, not the missing package or the interpreter that lacks it."""
    for module in ("wheel", "setuptools.command.bdist_wheel"):  # setuptools 70.1+ carries it
        try:
            __import__(module)
            return
        except ImportError:
            pass
    sys.exit(f"error: building vesk needs the 'wheel' package, and {sys.executable} has none. "
             "Debian's python3-wheel (installed by scripts/setup) serves only /usr/bin/python3: "
             "make the environment with '/usr/bin/python3 -m venv --system-site-packages .venv', "
             "or install 'wheel' for this interpreter.")


require_wheel_command()
major, minor = limited_api()
setup(
    version=project_version(),
    python_requires=f">={major}.{minor}",
    # The module is the only content: no Python packages are discovered from the tree.
    packages=[],
    py_modules=[],
    ext_modules=[Extension("vesk_py", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": f"cp{major}{minor}"}},
    zip_safe=False,
)
