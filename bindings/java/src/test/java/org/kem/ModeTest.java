package org.kem;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** A tracker made in the accurate mode gives the C API's results in that mode. */
class ModeTest {
    private static final Scene SCENE = new Scene(128, 96, 30, 10, 20, 30);
    private static final byte[][] NV12 = new byte[SCENE.frames][];

    static {
        for (int f = 0; f < SCENE.frames; f++) NV12[f] = SCENE.nv12(f);
    }

    private static int[] track(Tracker t) {
        t.init(Frame.nv12(NV12[0], SCENE.width, SCENE.height, SCENE.nv12Stride()), SCENE.boxX(0), SCENE.boxY(0),
                SCENE.box, SCENE.box);
        int[] out = new int[(SCENE.frames - 1) * 7];
        for (int f = 1; f < SCENE.frames; f++) {
            Result r = t.update(Frame.nv12(NV12[f], SCENE.width, SCENE.height, SCENE.nv12Stride()));
            Box b = r.box();
            int[] v = {r.id(), r.tracked() ? 1 : 0, r.confidence(), b.left(), b.top(), b.right(), b.bottom()};
            System.arraycopy(v, 0, out, (f - 1) * 7, 7);
        }
        return out;
    }

    private static int[] reference(Tracker.Mode mode) {
        return CReference.trackInMode(mode == Tracker.Mode.ACCURATE ? 1 : 0, new int[] {0, 0, 0}, NV12, SCENE.width,
                SCENE.height, SCENE.nv12Stride(), SCENE.boxX(0), SCENE.boxY(0), SCENE.box, SCENE.box);
    }

    @Test
    void eachModeGivesTheCApisResultsInThatMode() {
        int[] accurate = reference(Tracker.Mode.ACCURATE);
        int[] classic = reference(Tracker.Mode.CLASSIC);
        assertFalse(Arrays.equals(accurate, classic), "the modes track differently");
        try (Tracker t = new Tracker(Tracker.Draws.FRESH, Tracker.Mode.ACCURATE)) {
            assertEquals(Tracker.Mode.ACCURATE, t.mode());
            assertArrayEquals(accurate, track(t));
            assertArrayEquals(accurate, track(t));  // init() keeps the mode
        }
        try (Tracker t = new Tracker(Tracker.Draws.FRESH, Tracker.Mode.CLASSIC)) {
            assertArrayEquals(classic, track(t));
        }
        try (Tracker t = new Tracker()) {
            assertEquals(Tracker.Mode.CLASSIC, t.mode());
        }
        for (int i = 2; i < accurate.length; i += 7)
            assertTrue(accurate[i] >= 0 && accurate[i] <= 100 && (accurate[i - 1] == 1 || accurate[i] == 0));
    }

    @Test
    void anEmptyModeIsRefused() {
        assertThrows(IllegalArgumentException.class, () -> new Tracker(Tracker.Draws.FRESH, null));
    }
}
