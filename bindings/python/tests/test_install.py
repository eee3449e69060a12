"""cmake --install puts a self-contained package below the prefix given."""

import glob
import os
import subprocess
import sys

import pytest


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
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = site
    out = subprocess.run([sys.executable, "-c", code], env=env, cwd=str(tmp_path), capture_output=True, text=True,
                         check=True).stdout
    assert out.startswith(os.path.join(site, "kem", "__init__.py")) and "(8, 8, 16, 16)" in out
