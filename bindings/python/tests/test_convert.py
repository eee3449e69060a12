"""kem.convert: the library's conversions on numpy arrays."""

import numpy as np
import pytest

import kem
from scene import Scene

BGR = Scene(96, 64, seed=4).frame(3, 10)
SHAPES = {"bgr": (64, 96, 3), "rgb": (64, 96, 3), "rgba": (64, 96, 4), "gray": (64, 96), "nv12": (96, 96),
          "nv21": (96, 96), "i420": (96, 96), "yv12": (96, 96), "yuy2": (64, 96, 2)}


@pytest.mark.parametrize("fmt", kem.FORMATS)
def test_each_format_and_back(fmt):
    a = kem.convert(BGR, "bgr", fmt)
    assert a.shape == SHAPES[fmt] and a.dtype == np.uint8 and a.flags.c_contiguous
    np.testing.assert_array_equal(kem.convert(a, fmt, fmt), a)  # the same format copies
    if fmt != "gray":
        back = kem.convert(a, fmt, "bgr").astype(int)
        assert np.abs(back - BGR).mean() < 4  # chroma is point-sampled on the way to YUV


def test_values_and_layouts():
    grey = np.full((4, 4, 3), 200, np.uint8)
    nv12 = kem.convert(grey, "bgr", "nv12")
    assert (nv12[4:] == 128).all()                                  # no colour
    assert (nv12[:4] == ((66 + 128 + 25) * 200 + 128 >> 8) + 16).all()  # studio-range luma
    assert (kem.convert(np.full((2, 2, 3), 255, np.uint8), "bgr", "gray") == 255).all()
    red = np.zeros((2, 2, 3), np.uint8)
    red[..., 2] = 255
    np.testing.assert_array_equal(kem.convert(red, "bgr", "rgb")[..., 0], 255)
    np.testing.assert_array_equal(kem.convert(red, "bgr", "rgba")[0, 0], [255, 0, 0, 255])
    nv21 = kem.convert(red, "bgr", "nv21")
    np.testing.assert_array_equal(kem.convert(red, "bgr", "nv12")[2], nv21[2, ::-1])  # V, U instead of U, V


def test_full_range():
    grey = np.full((2, 4, 3), 200, np.uint8)
    nv12 = kem.convert(grey, "bgr", "nv12", full_range=True)
    assert (nv12[:2] == 200).all() and (nv12[2:] == 128).all()
    assert (kem.convert(grey, "bgr", "yuy2", full_range=True) == [200, 128]).all()
    back = kem.convert(kem.convert(BGR, "bgr", "yuy2", full_range=True), "yuy2", "bgr", full_range=True).astype(int)
    assert np.abs(back - BGR).mean() < 4
    for fmt in ("nv21", "i420", "yv12"):
        with pytest.raises(ValueError, match="full_range: .* not " + fmt):
            kem.convert(grey, "bgr", fmt, full_range=True)


def test_a_view_with_a_row_stride_converts_as_its_copy():
    big = np.zeros((80, 128, 3), np.uint8)
    big[8:72, 16:112] = BGR
    view = big[8:72, 16:112]
    for fmt in ("nv12", "yuy2", "gray"):
        np.testing.assert_array_equal(kem.convert(view, "bgr", fmt), kem.convert(BGR, "bgr", fmt))


def views(a, pad=6, extra=(1, 1)):
    """a as views into a larger array filled with other bytes: (what, view)."""
    h, w = a.shape[:2]
    big = np.random.default_rng(2).integers(0, 256, (h + 2, w + 2 * pad) + a.shape[2:], dtype=np.uint8)
    out = []
    for what, (y, x) in (("top-left crop", (0, 0)), ("bottom-right crop", (2, 2 * pad)), ("middle", extra)):
        b = big.copy()
        b[y:y + h, x:x + w] = a
        out.append((what, b[y:y + h, x:x + w]))
    return out


@pytest.mark.parametrize("src", [f for f in kem.FORMATS if f not in ("bgr", "rgb")])
def test_views_convert_as_their_contiguous_copy(src):
    # Every view of a frame, wherever its memory ends and whatever its row
    # stride, gives its copy's result: never the bytes between its rows (for
    # planar chroma rows the library's half-stride pitch would), never
    # refused because the last row's padding lies beyond the array.
    a = kem.convert(BGR, "bgr", src)
    for what, view in views(a, extra=(1, 2)):
        for dst in kem.FORMATS:
            np.testing.assert_array_equal(kem.convert(view, src, dst), kem.convert(a, src, dst), err_msg=what + " " + dst)


CV2_DECODE = {"nv12": "COLOR_YUV2BGR_NV12", "nv21": "COLOR_YUV2BGR_NV21", "i420": "COLOR_YUV2BGR_I420",
              "yv12": "COLOR_YUV2BGR_YV12", "yuy2": "COLOR_YUV2BGR_YUY2"}


def two_by_two_blocks():
    # Colours constant over 2 x 2 pixels, clear of clipping: the 4:2:0 and
    # 4:2:2 round trips keep them within rounding, a swap of U and V does not.
    blocks = np.random.default_rng(3).integers(40, 216, (8, 12, 3), dtype=np.uint8)
    return np.ascontiguousarray(blocks.repeat(2, 0).repeat(2, 1))


@pytest.mark.parametrize("fmt", ["rgb", "rgba", "gray", "nv12", "nv21", "i420", "yv12", "yuy2"])
def test_format_names_have_opencvs_layouts(fmt):
    cv2 = pytest.importorskip("cv2", reason="python3-opencv is not installed")
    bgr = two_by_two_blocks()
    a = kem.convert(bgr, "bgr", fmt)
    if fmt in ("rgb", "rgba"):
        np.testing.assert_array_equal(a, cv2.cvtColor(bgr, getattr(cv2, "COLOR_BGR2" + fmt.upper())))
        return
    if fmt == "gray":
        assert np.abs(a.astype(int) - cv2.cvtColor(bgr, cv2.COLOR_BGR2GRAY)).max() <= 1
        return
    # kem's layout read by OpenCV, and OpenCV's read by kem.
    assert np.abs(cv2.cvtColor(a, getattr(cv2, CV2_DECODE[fmt])).astype(int) - bgr).max() <= 2
    if fmt in ("i420", "yv12"):
        theirs = cv2.cvtColor(bgr, getattr(cv2, "COLOR_BGR2YUV_" + fmt.upper()))
        assert np.abs(kem.convert(theirs, fmt, "bgr").astype(int) - bgr).max() <= 2


def test_i420_and_yv12_are_the_same_planes_in_the_other_order():
    cv2 = pytest.importorskip("cv2", reason="python3-opencv is not installed")
    bgr = two_by_two_blocks()
    i420, yv12 = (cv2.cvtColor(bgr, getattr(cv2, "COLOR_BGR2YUV_" + n)) for n in ("I420", "YV12"))
    np.testing.assert_array_equal(kem.convert(i420, "i420", "yv12"), yv12)
    np.testing.assert_array_equal(kem.convert(yv12, "yv12", "i420"), i420)
    np.testing.assert_array_equal(kem.convert(bgr, "bgr", "yv12"), kem.convert(kem.convert(bgr, "bgr", "i420"), "i420", "yv12"))


REPACK = """
import numpy as np, kem
rng = np.random.default_rng(9)
for w in list(range(2, 41, 2)) + [640]:
    bgr = rng.integers(0, 256, (3, w, 3), dtype=np.uint8)
    view = np.zeros((3, w + 7, 3), np.uint8)
    view[:, 3:3 + w] = bgr
    for src, order in (("bgr", [2, 1, 0]), ("rgb", [0, 1, 2])):
        want = np.ascontiguousarray(np.dstack([bgr[..., order], np.full((3, w), 255, np.uint8)]))
        assert (kem.convert(bgr, src, "rgba") == want).all(), (src, w)
        assert (kem.convert(view[:, 3:3 + w], src, "rgba") == want).all(), (src, w)
        assert (kem.convert(want, "rgba", src) == bgr).all(), (src, w)
"""


@pytest.mark.parametrize("cap", ["", "c"], ids=["fastest repacking", "portable repacking"])
def test_bgr_and_rgb_repacking_on_every_path(cap):
    # The SSSE3 rows and the portable ones move the same bytes; KEM_CPU_MAX=c
    # keeps the portable ones, as it keeps the library's own kernels.
    import os
    import subprocess
    import sys

    env = dict(os.environ, KEM_CPU_MAX=cap) if cap else {k: v for k, v in os.environ.items() if k != "KEM_CPU_MAX"}
    subprocess.run([sys.executable, "-c", REPACK], env=env, check=True)
