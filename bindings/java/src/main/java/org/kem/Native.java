package org.kem;

import java.io.File;
import java.net.URISyntaxException;
import java.security.CodeSource;

/**
 * The native side, libkem_jni. The system property kem.jni.library names a file
 * to load; without it the library is looked up in java.library.path (an app's
 * own libraries on Android), then in the installed prefix kem.jar belongs to
 * (PREFIX/share/java/kem.jar beside PREFIX/lib/libkem_jni.so).
 */
final class Native {
    private Native() {
    }

    private static final class Loader {
        static {
            String path = System.getProperty("kem.jni.library");
            if (path != null && !path.isEmpty()) System.load(path);
            else loadInstalled();
        }

        static void touch() {
        }
    }

    static void load() {
        Loader.touch();
    }

    private static void loadInstalled() {
        UnsatisfiedLinkError notOnPath;
        try {
            System.loadLibrary("kem_jni");
            return;
        } catch (UnsatisfiedLinkError e) {
            notOnPath = e;
        }
        File installed = besideJar();
        if (installed != null) {
            System.load(installed.getPath());
            return;
        }
        UnsatisfiedLinkError e = new UnsatisfiedLinkError("no " + System.mapLibraryName("kem_jni")
                + " in java.library.path (" + System.getProperty("java.library.path")
                + ") nor in the prefix kem.jar is installed in: start java with -Djava.library.path=PREFIX/lib, "
                + "or name the file with -Dkem.jni.library=/path/to/" + System.mapLibraryName("kem_jni"));
        e.initCause(notOnPath);
        throw e;
    }

    // PREFIX/lib, PREFIX/lib64 or one directory below them (lib/x86_64-linux-gnu)
    // when this class comes from PREFIX/share/java/kem.jar; null otherwise.
    private static File besideJar() {
        try {
            CodeSource source = Native.class.getProtectionDomain().getCodeSource();
            if (source == null || source.getLocation() == null) return null;
            File jar = new File(source.getLocation().toURI());
            File share = jar.getParentFile() == null ? null : jar.getParentFile().getParentFile();
            File prefix = share == null ? null : share.getParentFile();
            if (prefix == null || !jar.isFile() || !"share".equals(share.getName())) return null;
            String name = System.mapLibraryName("kem_jni");
            for (String lib : new String[] {"lib", "lib64"}) {
                File dir = new File(prefix, lib);
                File direct = new File(dir, name);
                if (direct.isFile()) return direct;
                File[] below = dir.listFiles(File::isDirectory);
                if (below == null) continue;
                for (File sub : below) {
                    File f = new File(sub, name);
                    if (f.isFile()) return f;
                }
            }
            return null;
        } catch (URISyntaxException | SecurityException | IllegalArgumentException e) {
            return null;
        }
    }

    static native long create();

    static native void destroy(long handle);

    static native void setLogHandler(KemLog.Handler handler);

    static native void setLogEnabled(boolean enabled);
}
