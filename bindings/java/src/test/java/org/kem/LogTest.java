package org.kem;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The library's log lines reach a Java handler, also from calls that hold a heap array. */
class LogTest {
    private final List<String> lines = new CopyOnWriteArrayList<>();

    @AfterEach
    void platformLog() {
        KemLog.setHandler(null);
        KemLog.setEnabled(true);
    }

    @Test
    void linesReachTheHandlerWithTheirLevel() {
        KemLog.setHandler((level, line) -> lines.add(level + " " + line));
        try (Tracker t = new Tracker()) {
            assertThrows(KemException.class, () -> t.remove(3));
        }
        assertTrue(lines.stream().anyMatch(l -> l.startsWith("ERROR ") && l.contains("kem_object_tracking_remove_object")),
                lines.toString());
        assertTrue(lines.stream().noneMatch(l -> l.endsWith("\n")));
    }

    @Test
    void linesOfACallHoldingAHeapArrayArriveAfterIt() {
        KemLog.setHandler((level, line) -> lines.add(line));
        byte[] nv12 = new byte[64 * 48 * 3 / 2];
        try (Tracker t = new Tracker()) {
            // Packed NV12 in an array is read in place, the array held while the library refuses a
            // second object.
            t.add(Frame.nv12(nv12, 64, 48), 8, 8, 16, 16);
            lines.clear();
            assertThrows(KemException.class, () -> t.add(Frame.nv12(nv12, 64, 48), 8, 8, 16, 16));
        }
        assertTrue(lines.stream().anyMatch(l -> l.contains("kem_object_tracking_add_object")), lines.toString());
    }

    @Test
    void aThrowingHandlerDoesNotReplaceTheCallsException() {
        KemLog.setHandler((level, line) -> {
            throw new IllegalStateException("handler failed");
        });
        try (Tracker t = new Tracker()) {
            KemException e = assertThrows(KemException.class, () -> t.remove(3));
            assertEquals(-9, e.code());
        }
    }

    @Test
    void noHandlerOrLoggingOffDeliversNothing() {
        KemLog.setHandler((level, line) -> lines.add(line));
        KemLog.setEnabled(false);
        try (Tracker t = new Tracker()) {
            assertThrows(KemException.class, () -> t.remove(3));
            assertEquals(List.of(), lines);
            KemLog.setEnabled(true);
            KemLog.setHandler(null);  // back to the platform log
            assertThrows(KemException.class, () -> t.remove(3));
        }
        assertEquals(List.of(), lines);
    }
}
