package org.kem;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Native memory stays flat over create/close cycles and long runs; forgotten trackers are released. */
class LeakTest {
    private static final Scene SCENE = new Scene(96, 72, 4);
    private static final byte[][] NV12 = {SCENE.nv12(0), SCENE.nv12(1), SCENE.nv12(2), SCENE.nv12(3)};

    // A gathered layout (NV12 rows of the width in a wider array), so the handle's own buffer is in play.
    private static Frame frame(int f) {
        int s = SCENE.width + 16;
        byte[] wide = new byte[s * (SCENE.height + SCENE.height / 2)];
        for (int r = 0; r < SCENE.height + SCENE.height / 2; r++)
            System.arraycopy(NV12[f % 4], r * SCENE.width, wide, r * s, SCENE.width);
        return Frame.nv12(wide, SCENE.width, SCENE.height, s);
    }

    private static Tracker tracking() {
        Tracker t = new Tracker();
        t.add(frame(0), SCENE.boxX(0), SCENE.boxY(0), SCENE.box, SCENE.box);
        t.run(frame(1));
        return t;
    }

    // What one tracking handle holds on the C heap, measured with 40 of them open.
    private static long footprint() {
        long before = CReference.heapBytes();
        List<Tracker> open = new ArrayList<>();
        for (int i = 0; i < 40; i++) open.add(tracking());
        long each = (CReference.heapBytes() - before) / 40;
        open.forEach(Tracker::close);
        return Math.max(each, 1);
    }

    @Test
    void createCloseCyclesAndLongRunsStayFlat() {
        for (int i = 0; i < 50; i++) tracking().close();  // warm up the JIT and the heap
        long each = footprint();
        long start = CReference.heapBytes();
        for (int i = 0; i < 300; i++) tracking().close();
        long cycles = CReference.heapBytes() - start;
        // A handle lost per cycle would grow the heap by 300 handles.
        assertTrue(cycles < 20 * each, "300 cycles grew the C heap by " + cycles + " bytes, one handle holds " + each);

        try (Tracker t = tracking()) {
            for (int f = 0; f < 50; f++) t.run(frame(f));
            long mid = CReference.heapBytes();
            for (int f = 0; f < 400; f++) t.run(frame(f));
            long run = CReference.heapBytes() - mid;
            assertTrue(run < 20 * each, "400 frames grew the C heap by " + run + " bytes");
        }
    }

    @Test
    void forgottenTrackersAreReleased() throws InterruptedException {
        tracking().close();
        long each = footprint();
        long start = CReference.heapBytes();
        for (int i = 0; i < 100; i++) tracking();  // never closed
        long grown = CReference.heapBytes() - start;
        assertTrue(grown > 50 * each, "the forgotten trackers hold " + grown + " bytes");
        long left = grown;
        for (int i = 0; i < 100 && left > 20 * each; i++) {
            System.gc();
            Thread.sleep(20);
            left = CReference.heapBytes() - start;
        }
        assertTrue(left < 20 * each, "after collection the forgotten trackers still hold " + left + " bytes");
    }
}
