"""Builds the extension tolvek._tolvek for pip: the C API and the core it
runs on, from the same sources as CMake's library."""

import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

ROOT = Path(__file__).resolve().parent


def core_sources():
    """The core's sources as CMakeLists.txt lists them, and the C API."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    block = re.search(r"set\(TOLVEK_CORE_SOURCES(.*?)\)", text, re.S).group(1)
    return block.split() + ["src/api/c_api.cc"]


def version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(tolvek VERSION ([0-9.]+)", text).group(1)


setup(
    version=version(),
    ext_modules=[
        Pybind11Extension(
            "tolvek._tolvek",
            ["python/module.cc"] + core_sources(),
            include_dirs=["src", "include"],
            define_macros=[("TOLVEK_VERSION", f'"{version()}"')],
            cxx_std=20,
        )
    ],
)
