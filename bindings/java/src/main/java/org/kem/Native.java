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

    static native void setLogHandler(KemLog.Handler handler);

    static native void setLogEnabled(boolean enabled);
}
