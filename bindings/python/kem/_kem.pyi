"""Type stubs of kem._kem, the extension module behind the kem package."""

from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

Box = Tuple[int, int, int, int]
BoxLike = Sequence[Union[int, float]]
Frame = npt.NDArray[np.uint8]

class Tracker:
    """One tracking handle of the library (see kem.Tracker's docstring)."""

    def __init__(
        self,
        format: Optional[str] = None,
        max_objects: Optional[int] = None,
        seed: Union[None, int, str] = None,
        mode: str = "classic",
    ) -> None: ...
    def init(self, frame: Frame, box: BoxLike, format: Optional[str] = None) -> bool:
        """Starts tracking the object inside box = (x, y, w, h) of frame."""
    def update(self, frame: Frame, format: Optional[str] = None) -> Tuple[bool, Box]:
        """Tracks the object into frame: (ok, (x, y, w, h))."""
    def add(self, frame: Frame, box: BoxLike, format: Optional[str] = None) -> int:
        """Registers one more object; returns its identifier."""
    def remove(self, id: int) -> None:
        """Drops the object with this identifier."""
    def run(self, frame: Frame, format: Optional[str] = None) -> List[Any]:
        """Tracks every registered object: a list of kem.Result."""
    def reset(self) -> None:
        """Drops every registered object."""
    def close(self) -> None:
        """Frees the handle now."""
    def __enter__(self) -> "Tracker": ...
    def __exit__(self, *args: object) -> None: ...
    @property
    def confidence(self) -> int:
        """Confidence of the last frame: 100 while tracked, else 0 in the classic mode; graded 0-100 in the accurate mode (0 when lost)."""
    @property
    def is_tracked(self) -> bool:
        """Whether the track held in the last frame."""
    @property
    def max_objects(self) -> int:
        """How many objects the handle holds at most."""
    @property
    def mode(self) -> str:
        """The tracking mode it was made with: "classic" or "accurate"."""
    @property
    def ids(self) -> List[int]:
        """Identifiers of the registered objects."""
    @property
    def closed(self) -> bool:
        """True after close()."""

def convert(array: Frame, src: str, dst: str, full_range: bool = False) -> Frame:
    """Converts an image between two formats with the library's converters."""

def reset_random_draws() -> None:
    """Restarts the process-wide lrand48 sequence (trackers with seed="process")."""

def version() -> str:
    """The version of the library inside the package."""

def error_name(code: int) -> str:
    """The library's name of a result code."""

def _set_classes(error: type, result: type) -> None: ...
def _evaluate(
    sequence: Union[str, bytes], format: str = "nv12", trim: bool = False, max_pixels: int = ..., mode: str = "classic"
) -> Dict[str, Any]: ...
def _check_mode(mode: str) -> None: ...
def _write_png(path: str, rgb: Frame) -> None: ...
