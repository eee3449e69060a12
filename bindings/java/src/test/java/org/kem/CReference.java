package org.kem;

import java.nio.ByteBuffer;

/** The C API fed NV12 frames directly (libkem_jni_reference), to compare the binding with. */
public final class CReference {
    static {
        System.load(System.getProperty("kem.jni.reference"));
    }

    private CReference() {
    }

    /** Registers (x, y, w, h) in frames[0], runs the later frames; 7 ints per run. */
    public static native int[] track(byte[][] frames, int width, int height, int stride, int x, int y, int w, int h);

    /** The same with the handle's own random state {s0, s1, s2} (16 bits each) set first. */
    public static native int[] trackFrom(int[] state, byte[][] frames, int width, int height, int stride, int x, int y,
                                         int w, int h);

    /** The same in the tracking mode mode (0 classic, 1 accurate) and with the random state {s0, s1, s2}. */
    public static native int[] trackInMode(int mode, int[] state, byte[][] frames, int width, int height, int stride,
                                           int x, int y, int w, int h);

    /** Nanoseconds of iterations run calls on one direct NV12 frame (w = 0: no object registered). */
    public static native long runNanos(ByteBuffer nv12, int width, int height, int iterations, int x, int y, int w,
                                       int h);

    /** Bytes in use on the C heap. */
    public static native long heapBytes();
}
