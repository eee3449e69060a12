package org.kem;

/** A rectangle in frame pixels: left and top inclusive, right and bottom exclusive. */
public record Box(int left, int top, int right, int bottom) {
    public int width() {
        return right - left;
    }

    public int height() {
        return bottom - top;
    }
}
