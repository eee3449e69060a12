"""The build backend of both pyproject.toml files (here and at the repository's
root): setuptools' own, run in this folder, where setup.py and the package
are, whichever folder pip or build started from.

Only wheels are built: the package needs the library's sources from the whole
repository, which a source distribution of this folder would not hold.
"""

import os

from setuptools import build_meta as _setuptools

_HERE = os.path.dirname(os.path.abspath(__file__))


def _here(hook):
    def run(*args, **kwargs):
        # Directories given relative to where the frontend runs.
        args = [os.path.abspath(a) if isinstance(a, str) else a for a in args]
        cwd = os.getcwd()
        os.chdir(_HERE)
        try:
            return hook(*args, **kwargs)
        finally:
            os.chdir(cwd)

    run.__name__ = hook.__name__
    return run


get_requires_for_build_wheel = _here(_setuptools.get_requires_for_build_wheel)
prepare_metadata_for_build_wheel = _here(_setuptools.prepare_metadata_for_build_wheel)
build_wheel = _here(_setuptools.build_wheel)
get_requires_for_build_editable = _here(_setuptools.get_requires_for_build_editable)
prepare_metadata_for_build_editable = _here(_setuptools.prepare_metadata_for_build_editable)
build_editable = _here(_setuptools.build_editable)


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("kem builds wheels only (the library's sources lie outside bindings/python): "
                       "python3 -m build --wheel --no-isolation, or pip install --no-build-isolation .")
