package org.kem;

/**
 * Where the library's log lines go. They are process-wide, shared by every
 * tracker. By default they go to the platform log (logcat under the tag "KEM" on
 * Android, standard error elsewhere).
 */
public final class KemLog {
    /** The four levels of the library's log lines. */
    public enum Level { DEBUG, INFO, WARNING, ERROR }

    /**
     * Receives each log line, on the thread whose library call wrote it. Lines
     * written while a tracker holds a heap array's pixels arrive when that call
     * returns. An exception thrown by the handler is dropped.
     */
    @FunctionalInterface
    public interface Handler {
        void log(Level level, String line);
    }

    private KemLog() {
    }

    /**
     * Routes every log line to handler; {@code null} brings the platform log back.
     * Set it before trackers run on other threads: the library reads its log
     * sinks without a lock.
     */
    public static void setHandler(Handler handler) {
        Native.load();
        Native.setLogHandler(handler);
    }

    /** Turns the library's logging on (the default) or off. */
    public static void setEnabled(boolean enabled) {
        Native.load();
        Native.setLogEnabled(enabled);
    }
}
