package org.kem;

/**
 * A small synthetic video: a coloured square moving over a textured background.
 * Pixels are given as functions, so that every layout is made from the same
 * picture, and the reference NV12 frame has rows of the width rounded up to
 * even with the last column repeated, as the binding gathers it.
 */
final class Scene {
    final int width;
    final int height;
    final int frames;
    final int box = 22;
    // Frames hiddenFirst ... hiddenEnd - 1 show no square; from hiddenEnd on it
    // is shiftBack pixels further left, so the detector must find it again.
    final int hiddenFirst;
    final int hiddenEnd;
    final int shiftBack;

    Scene(int width, int height, int frames) {
        this(width, height, frames, -1, -1, 0);
    }

    Scene(int width, int height, int frames, int hiddenFirst, int hiddenEnd, int shiftBack) {
        this.width = width;
        this.height = height;
        this.frames = frames;
        this.hiddenFirst = hiddenFirst;
        this.hiddenEnd = hiddenEnd;
        this.shiftBack = shiftBack;
    }

    int boxX(int f) {
        return 20 + 3 * f - (hiddenEnd >= 0 && f >= hiddenEnd ? shiftBack : 0);
    }

    int boxY(int f) {
        return 16 + 2 * f;
    }

    private boolean inside(int f, int x, int y) {
        if (f >= hiddenFirst && f < hiddenEnd) return false;
        return x >= boxX(f) && x < boxX(f) + box && y >= boxY(f) && y < boxY(f) + box;
    }

    // Texture noise, so that every byte of every plane counts in the tracker's histograms.
    private static int noise(int x, int y, int salt) {
        int h = x * 73856093 ^ y * 19349663 ^ salt * 83492791;
        h ^= h >>> 13;
        h *= 0x5bd1e995;
        return (h ^ (h >>> 15)) & 0xff;
    }

    int luma(int f, int x, int y) {
        if (inside(f, x, y)) return 120 + noise(x - boxX(f), y - boxY(f), 1) % 100;
        return 30 + noise(x, y, 2) % 120;
    }

    // Chroma sample (cx, cy) covers pixels (2cx, 2cy) ... (2cx + 1, 2cy + 1).
    int u(int f, int cx, int cy) {
        if (inside(f, 2 * cx, 2 * cy)) return 40 + noise(2 * cx - boxX(f), 2 * cy - boxY(f), 3) % 90;
        return 90 + noise(cx, cy, 4) % 80;
    }

    int v(int f, int cx, int cy) {
        if (inside(f, 2 * cx, 2 * cy)) return 150 + noise(2 * cx - boxX(f), 2 * cy - boxY(f), 5) % 90;
        return 100 + noise(cx, cy, 6) % 60;
    }

    int chromaWidth() {
        return (width + 1) / 2;
    }

    int chromaHeight() {
        return (height + 1) / 2;
    }

    int nv12Stride() {
        return width + (width & 1);
    }

    /** The frame as the C API reads it: NV12, rows of nv12Stride() bytes. */
    byte[] nv12(int f) {
        int s = nv12Stride();
        byte[] out = new byte[s * height + s * chromaHeight()];
        for (int y = 0; y < height; y++)
            for (int x = 0; x < s; x++) out[y * s + x] = (byte) luma(f, Math.min(x, width - 1), y);
        for (int cy = 0; cy < chromaHeight(); cy++)
            for (int cx = 0; cx < chromaWidth(); cx++) {
                out[s * height + cy * s + 2 * cx] = (byte) u(f, cx, cy);
                out[s * height + cy * s + 2 * cx + 1] = (byte) v(f, cx, cy);
            }
        return out;
    }
}
