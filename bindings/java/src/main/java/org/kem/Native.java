package org.kem;

/** The native side, libkem_jni. The system property kem.jni.library names a file to load instead. */
final class Native {
    private Native() {
    }

    private static final class Loader {
        static {
            String path = System.getProperty("kem.jni.library");
            if (path != null && !path.isEmpty()) System.load(path);
            else System.loadLibrary("kem_jni");
        }

        static void touch() {
        }
    }

    static void load() {
        Loader.touch();
    }

    static native long create();

    static native void destroy(long handle);

    static native void reset(long handle);

    static native void remove(long handle, int id);

    // Each plane: base (a direct ByteBuffer or a byte[], per bit i of directMask),
    // offset of the plane's first byte in it, readable length, row and pixel stride.
    static native int add(long handle, int width, int height, int directMask,
                          Object yBase, int yOffset, int yLength, int yRowStride, int yPixelStride,
                          Object uBase, int uOffset, int uLength, int uRowStride, int uPixelStride,
                          Object vBase, int vOffset, int vLength, int vRowStride, int vPixelStride,
                          int x, int y, int w, int h);

    // Writes 7 ints per result into out (id, tracked, confidence, left, top, right, bottom).
    static native int run(long handle, int width, int height, int directMask,
                          Object yBase, int yOffset, int yLength, int yRowStride, int yPixelStride,
                          Object uBase, int uOffset, int uLength, int uRowStride, int uPixelStride,
                          Object vBase, int vOffset, int vLength, int vRowStride, int vPixelStride,
                          int[] out);

    // 1 when the last add or run of the handle read the frame in place, 0 when it gathered it.
    static native int lastFrameInPlace(long handle);

    // A copy of the NV12 frame the last add or run gathered; null when it read the frame in place.
    static native byte[] lastGatheredFrame(long handle);

    static native void setLogHandler(KemLog.Handler handler);

    static native void setLogEnabled(boolean enabled);
}
