package org.kem;

import java.nio.Buffer;
import java.nio.ByteBuffer;
import java.util.Objects;

/**
 * One YUV 4:2:0 picture as the camera hands it over: a luma plane and two chroma
 * planes, each a {@link ByteBuffer} with its row stride and pixel stride (the
 * three planes of {@code android.media.Image.getPlanes()} or CameraX's
 * {@code ImageProxy.getPlanes()}, passed straight through).
 *
 * <p>A plane is read from its buffer's position; the bytes up to its limit must
 * hold every sample of the plane: {@code (rows - 1) * rowStride + (columns - 1) *
 * pixelStride + 1} bytes, so a last row shorter than the row stride is fine.
 * Chroma planes have {@code (width + 1) / 2} columns and {@code (height + 1) / 2}
 * rows. Pixel strides are 1 (planar) or 2 (interleaved, as in NV12 and NV21).
 *
 * <p>A frame holds no copy of the pixels: the tracker reads the buffers during
 * {@link Tracker#add} and {@link Tracker#run} only.
 */
public final class Frame {
    /** One plane: its pixels from the buffer's position on, its row and pixel stride. */
    public record Plane(ByteBuffer buffer, int rowStride, int pixelStride) {
    }

    private final int width;
    private final int height;
    private final Plane y;
    private final Plane u;
    private final Plane v;

    private Frame(int width, int height, Plane y, Plane u, Plane v) {
        this.width = width;
        this.height = height;
        this.y = y;
        this.u = u;
        this.v = v;
        check();
    }

    /**
     * A frame of three planes (YUV_420_888). Throws {@link IllegalArgumentException}
     * for a missing plane or buffer, a size below 1, a pixel stride other than 1
     * or 2, a row stride too short for a row, or a buffer too small for its plane.
     */
    public static Frame of(int width, int height, Plane y, Plane u, Plane v) {
        return new Frame(width, height, y, u, v);
    }

    /** The same as {@link #of} with each plane's buffer and strides spelled out. */
    public static Frame ofPlanes(int width, int height, ByteBuffer y, int yRowStride, int yPixelStride,
                                 ByteBuffer u, int uRowStride, int uPixelStride,
                                 ByteBuffer v, int vRowStride, int vPixelStride) {
        return new Frame(width, height, new Plane(y, yRowStride, yPixelStride),
                new Plane(u, uRowStride, uPixelStride), new Plane(v, vRowStride, vPixelStride));
    }

    /** NV21 (luma, then V/U pairs; the legacy camera API's preview format), rows of {@code width} bytes. */
    public static Frame nv21(byte[] data, int width, int height) {
        return nv21(data, width, height, width);
    }

    /** NV21 in an array with rows of {@code rowStride} bytes in both planes. */
    public static Frame nv21(byte[] data, int width, int height, int rowStride) {
        return semiPlanar(wrap(data), width, height, rowStride, false);
    }

    /** NV21 from the buffer's position on, rows of {@code rowStride} bytes in both planes. */
    public static Frame nv21(ByteBuffer data, int width, int height, int rowStride) {
        return semiPlanar(data, width, height, rowStride, false);
    }

    /** NV12 (luma, then U/V pairs), rows of {@code width} bytes. */
    public static Frame nv12(byte[] data, int width, int height) {
        return nv12(data, width, height, width);
    }

    /** NV12 in an array with rows of {@code rowStride} bytes in both planes. */
    public static Frame nv12(byte[] data, int width, int height, int rowStride) {
        return semiPlanar(wrap(data), width, height, rowStride, true);
    }

    /** NV12 from the buffer's position on, rows of {@code rowStride} bytes in both planes. */
    public static Frame nv12(ByteBuffer data, int width, int height, int rowStride) {
        return semiPlanar(data, width, height, rowStride, true);
    }

    public int width() {
        return width;
    }

    public int height() {
        return height;
    }

    public Plane y() {
        return y;
    }

    public Plane u() {
        return u;
    }

    public Plane v() {
        return v;
    }

    private static ByteBuffer wrap(byte[] data) {
        return ByteBuffer.wrap(Objects.requireNonNull(data, "data"));
    }

    // The chroma views of one NV12/NV21 block: the second one starts a byte later
    // and so holds one byte less, exactly as a camera's interleaved planes do.
    private static Frame semiPlanar(ByteBuffer data, int width, int height, int rowStride, boolean uFirst) {
        if (data == null) throw new IllegalArgumentException("frame buffer is null");
        if (width < 1 || height < 1)
            throw new IllegalArgumentException("frame size " + width + "x" + height + " is empty");
        if (rowStride < width)
            throw new IllegalArgumentException("row stride " + rowStride + " is smaller than the width " + width);
        long lumaBytes = (long) rowStride * height;
        if (lumaBytes > data.remaining())
            throw new IllegalArgumentException("buffer of " + data.remaining() + " bytes cannot hold a "
                    + width + "x" + height + " frame with row stride " + rowStride);
        ByteBuffer luma = data.duplicate();
        ByteBuffer first = data.duplicate();
        // Through Buffer: ByteBuffer's own position(int) is missing on older Android releases.
        ((Buffer) first).position(data.position() + (int) lumaBytes);
        ByteBuffer second = data.duplicate();
        ((Buffer) second).position(Math.min(first.position() + 1, data.limit()));
        Plane chromaFirst = new Plane(first, rowStride, 2);
        Plane chromaSecond = new Plane(second, rowStride, 2);
        Plane lumaPlane = new Plane(luma, rowStride, 1);
        return uFirst ? new Frame(width, height, lumaPlane, chromaFirst, chromaSecond)
                      : new Frame(width, height, lumaPlane, chromaSecond, chromaFirst);
    }

    /** Bytes a plane of rows x columns samples needs from its first byte to its last sample. */
    static long planeBytes(int rows, int columns, int rowStride, int pixelStride) {
        return (long) (rows - 1) * rowStride + (long) (columns - 1) * pixelStride + 1;
    }

    /** Checks the whole frame against its buffers as they stand now. */
    void check() {
        if (width < 1 || height < 1)
            throw new IllegalArgumentException("frame size " + width + "x" + height + " is empty");
        // The library's frame is width (rounded up to even) times height plus half as many chroma rows.
        long nv12 = ((long) width + 1) / 2 * 2 * (height + (height + 1) / 2L);
        if (nv12 > Integer.MAX_VALUE)
            throw new IllegalArgumentException("frame size " + width + "x" + height + " is too large");
        checkPlane("Y", y, height, width);
        checkPlane("U", u, (height + 1) / 2, (width + 1) / 2);
        checkPlane("V", v, (height + 1) / 2, (width + 1) / 2);
    }

    private static void checkPlane(String name, Plane p, int rows, int columns) {
        if (p == null) throw new IllegalArgumentException(name + " plane is null");
        if (p.buffer() == null) throw new IllegalArgumentException(name + " plane's buffer is null");
        if (p.pixelStride() != 1 && p.pixelStride() != 2)
            throw new IllegalArgumentException(name + " plane's pixel stride " + p.pixelStride() + " is not 1 or 2");
        long rowBytes = (long) (columns - 1) * p.pixelStride() + 1;
        if (p.rowStride() < rowBytes)
            throw new IllegalArgumentException(name + " plane's row stride " + p.rowStride()
                    + " is smaller than its row of " + rowBytes + " bytes");
        long needed = planeBytes(rows, columns, p.rowStride(), p.pixelStride());
        if (needed > p.buffer().remaining())
            throw new IllegalArgumentException(name + " plane holds " + p.buffer().remaining() + " bytes, its "
                    + columns + "x" + rows + " samples need " + needed);
    }
}
