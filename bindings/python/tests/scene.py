"""Generated BGR scenes with ground truth for the binding's tests and benchmark.

A smooth random background and a textured object of its own colours moving
on an ellipse (optionally leaving the view for a while), deterministic for a
seed. Frames are made with numpy only.
"""

import math

import numpy as np


def _smooth_noise(rng, h, w, cell):
    coarse = rng.integers(0, 256, size=(h // cell + 2, w // cell + 2, 3)).astype(np.float32)
    ys = np.arange(h) / cell
    xs = np.arange(w) / cell
    y0 = ys.astype(int)
    x0 = xs.astype(int)
    fy = (ys - y0)[:, None, None]
    fx = (xs - x0)[None, :, None]
    a = coarse[y0][:, x0]
    b = coarse[y0][:, x0 + 1]
    c = coarse[y0 + 1][:, x0]
    d = coarse[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


class Scene:
    """frames(n) yields (index, bgr frame, (x, y, w, h) truth)."""

    def __init__(self, width=160, height=120, seed=1, object_size=None, hidden=(), cell=16, contrast=0.6):
        self.hidden = hidden  # (first, last + 1): frames without the object, truth 0,0,0,0
        self.width = width
        self.height = height
        rng = np.random.default_rng(seed)
        self.background = (_smooth_noise(rng, height, width, cell) * contrast + 100 * (1 - contrast)).astype(np.uint8)
        ow, oh = object_size or (width // 5, height // 4)
        self.ow, self.oh = ow, oh
        tex = _smooth_noise(rng, oh, ow, 4)
        obj = np.empty((oh, ow, 3), np.float32)
        obj[..., 0] = 30 + tex[..., 0] * 0.2    # little blue
        obj[..., 1] = 60 + tex[..., 1] * 0.5    # some green
        obj[..., 2] = 180 + tex[..., 2] * 0.25  # mostly red
        self.object = np.clip(obj, 0, 255).astype(np.uint8)

    def box(self, i, n):
        t = 2 * math.pi * i / max(n, 1)
        cx = self.width / 2 + (self.width / 2 - self.ow) * 0.8 * math.sin(t)
        cy = self.height / 2 + (self.height / 2 - self.oh) * 0.8 * math.sin(2 * t)
        return int(round(cx - self.ow / 2)), int(round(cy - self.oh / 2)), self.ow, self.oh

    def shows(self, i):
        return not (self.hidden and self.hidden[0] <= i < self.hidden[1])

    def truth(self, i, n):
        return self.box(i, n) if self.shows(i) else (0, 0, 0, 0)

    def frame(self, i, n):
        f = self.background.copy()
        if not self.shows(i):
            return f
        x, y, w, h = self.box(i, n)
        f[y:y + h, x:x + w] = self.object
        return f

    def frames(self, n):
        for i in range(n):
            yield i, self.frame(i, n), self.truth(i, n)
