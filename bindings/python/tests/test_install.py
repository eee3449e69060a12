"""The package installed as users install it: pip and a wheel into fresh
virtual environments, and cmake --install below a prefix."""

import glob
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import kem

# Tracks a generated clip and prints where kem came from and the boxes.
TRACK = """
import sys
import numpy as np
import kem
sys.path.insert(0, sys.argv[1])
from scene import Scene
s = Scene(160, 120, seed=3)
frames = [f for _, f, _ in s.frames(12)]
kem.reset_random_draws()
t = kem.Tracker()
t.init(frames[0], s.box(0, 12))
print(kem.__file__)
print([t.update(f)[1] for f in frames[1:]])
"""
HERE = os.path.dirname(os.path.abspath(__file__))


def clean_env():
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}


def track_with(python, cwd):
    """(kem.__file__, boxes) of TRACK run by python, outside the build tree."""
    out = subprocess.run([python, "-c", TRACK, HERE], env=clean_env(), cwd=str(cwd), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return out[0], out[1]


def boxes_here():
    # The same run in this process: the package under test, from the build tree.
    from scene import Scene

    s = Scene(160, 120, seed=3)
    frames = [f for _, f, _ in s.frames(12)]
    kem.reset_random_draws()
    t = kem.Tracker()
    t.init(frames[0], s.box(0, 12))
    return str([t.update(f)[1] for f in frames[1:]])


def test_installed_package_imports_and_tracks(tmp_path):
    build = os.environ.get("KEM_BUILD_DIR")
    if not build:
        pytest.skip("KEM_BUILD_DIR is not set (run through ctest)")
    cmake = os.environ.get("KEM_CMAKE", "cmake")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix), "--component", "python"], check=True,
                   capture_output=True)
    (init,) = glob.glob(str(prefix / "lib" / "python*" / "*-packages" / "kem" / "__init__.py"))
    site = os.path.dirname(os.path.dirname(init))
    files = set(os.listdir(os.path.join(site, "kem")))
    assert {"__init__.py", "_dataset.py", "_kem.pyi", "py.typed"} <= files and "__pycache__" not in files
    assert any(f.startswith("_kem.") and f.endswith(".so") for f in files)
    code = ("import kem, numpy as np; t = kem.Tracker(); f = np.full((48, 64, 3), 90, np.uint8); "
            "t.init(f, (8, 8, 16, 16)); print(kem.__file__, t.update(f)[1])")
    env = dict(clean_env(), PYTHONPATH=site)
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=str(tmp_path), capture_output=True, text=True,
                         check=True).stdout
    assert out.startswith(os.path.join(site, "kem", "__init__.py")) and "(8, 8, 16, 16)" in out


def source_copy(source, dest):
    """The repository without its build trees (and what pip leaves behind)."""
    def ignore(folder, names):
        drop = {n for n in names if n == "__pycache__" or n.endswith(".egg-info")}
        if os.path.samefile(folder, source):
            drop |= {n for n in names if n.startswith("build") or n in (".git", "dist", "kemtrack-demo")}
        elif os.path.samefile(folder, os.path.join(source, "bindings", "python")):
            drop |= {n for n in names if n in ("build", "dist")}
        return drop

    shutil.copytree(source, dest, ignore=ignore)
    return dest


def venv(path):
    # numpy, setuptools and wheel come from the system (Debian's packages).
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(path)], check=True,
                   capture_output=True)
    return str(path / "bin" / "python")


def pip(python, *args):
    return subprocess.run([python, "-m", "pip", "--disable-pip-version-check"] + list(args), env=clean_env(),
                          capture_output=True, text=True, check=True).stdout


def test_wheel_and_pip_install_into_fresh_environments(tmp_path):
    pytest.importorskip("build", reason="python3-build is not installed")
    source = os.environ.get("KEM_SOURCE_DIR")
    if not source:
        pytest.skip("KEM_SOURCE_DIR is not set (run through ctest)")
    src = source_copy(source, str(tmp_path / "repository"))
    env = dict(clean_env(), CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2"))
    if os.environ.get("KEM_CMAKE"):
        env["CMAKE"] = os.environ["KEM_CMAKE"]
    subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(tmp_path / "dist")],
                   cwd=src, env=env, capture_output=True, check=True)
    (wheel,) = glob.glob(str(tmp_path / "dist" / "kem-*.whl"))
    expected = boxes_here()

    # The wheel into a fresh environment: imported from there, tracking as here.
    python = venv(tmp_path / "wheel-env")
    pip(python, "install", "--no-index", wheel)
    where, boxes = track_with(python, tmp_path)
    assert where.startswith(str(tmp_path / "wheel-env")) and boxes == expected
    shown = pip(python, "show", "kem")
    assert "Name: kem" in shown and "Version: " + kem.version() in shown and "Requires: numpy" in shown
    pip(python, "uninstall", "-y", "kem")
    gone = subprocess.run([python, "-c", "import kem"], env=clean_env(), cwd=str(tmp_path), capture_output=True)
    assert gone.returncode != 0 and not glob.glob(str(tmp_path / "wheel-env" / "lib" / "*" / "site-packages" / "kem*"))

    # pip install . from the repository's root and from bindings/python (the
    # CMake build of the wheel is reused: the same build folder).
    python = venv(tmp_path / "pip-env")
    for folder in (src, os.path.join(src, "bindings", "python")):
        subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "."], cwd=folder,
                       env=env, capture_output=True, check=True)
        where, boxes = track_with(python, tmp_path)
        assert where.startswith(str(tmp_path / "pip-env")) and boxes == expected, folder
        pip(python, "uninstall", "-y", "kem")
