package org.kem;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * Every tracker draws from a state of its own: the C API's results from the
 * same state, whatever ran before, beside other trackers and on any thread.
 */
class RandomStateTest {
    // The square hides and comes back further left: where the tracker finds it
    // again depends on the detector's draws.
    private static final Scene SCENE = new Scene(128, 96, 30, 10, 20, 30);
    private static final byte[][] NV12 = new byte[SCENE.frames][];

    static {
        for (int f = 0; f < SCENE.frames; f++) NV12[f] = SCENE.nv12(f);
    }

    private static Frame frame(int f) {
        return Frame.nv12(NV12[f], SCENE.width, SCENE.height, SCENE.nv12Stride());
    }

    // 7 ints per tracked frame, as CReference gives them.
    private static int[] track(Tracker t) {
        t.init(frame(0), SCENE.boxX(0), SCENE.boxY(0), SCENE.box, SCENE.box);
        int[] out = new int[(SCENE.frames - 1) * 7];
        for (int f = 1; f < SCENE.frames; f++) row(t.update(frame(f)), out, f - 1);
        return out;
    }

    private static void row(Result r, int[] out, int i) {
        Box b = r.box();
        int[] v = {r.id(), r.tracked() ? 1 : 0, r.confidence(), b.left(), b.top(), b.right(), b.bottom()};
        System.arraycopy(v, 0, out, i * 7, 7);
    }

    private static int[] reference(int... state) {
        return CReference.trackFrom(state, NV12, SCENE.width, SCENE.height, SCENE.nv12Stride(), SCENE.boxX(0),
                SCENE.boxY(0), SCENE.box, SCENE.box);
    }

    private static int[] alone(Tracker.Draws draws) {
        try (Tracker t = new Tracker(draws)) {
            return track(t);
        }
    }

    @Test
    void theCApisResultsFromTheSameStateWhateverRanBefore() {
        int[] fresh = reference(0, 0, 0);
        int[] seeded = reference(0x330E, 77, 0);
        assertFalse(Arrays.equals(fresh, seeded), "the draws matter in this scene");
        alone(Tracker.Draws.PROCESS);  // moves the process-wide sequence on
        try (Tracker t = new Tracker()) {
            assertArrayEquals(fresh, track(t));
            assertArrayEquals(fresh, track(t));  // init() starts the draws again
        }
        assertArrayEquals(seeded, alone(Tracker.Draws.seed(77)));
        assertArrayEquals(reference(0x330E, 0xFFFF, 0xFFFF), alone(Tracker.Draws.seed(0xFFFFFFFFL)));
    }

    @Test
    void sameResultsInAnyOrderAndOnAnyThread() throws Exception {
        List<Tracker.Draws> kinds = List.of(Tracker.Draws.FRESH, Tracker.Draws.seed(5));
        List<int[]> expected = new ArrayList<>();
        for (Tracker.Draws d : kinds) expected.add(alone(d));
        assertFalse(Arrays.equals(expected.get(0), expected.get(1)), "the draws matter in this scene");

        // One thread, a frame of each in turn, a tracker on the process-wide sequence among them.
        List<Tracker> trackers = new ArrayList<>();
        for (Tracker.Draws d : kinds) trackers.add(new Tracker(d));
        trackers.add(new Tracker(Tracker.Draws.PROCESS));
        int[][] got = new int[trackers.size()][(SCENE.frames - 1) * 7];
        for (Tracker t : trackers) t.init(frame(0), SCENE.boxX(0), SCENE.boxY(0), SCENE.box, SCENE.box);
        for (int f = 1; f < SCENE.frames; f++)
            for (int k = 0; k < trackers.size(); k++) row(trackers.get(k).update(frame(f)), got[k], f - 1);
        for (Tracker t : trackers) t.close();
        for (int k = 0; k < kinds.size(); k++) assertArrayEquals(expected.get(k), got[k]);

        // Three trackers of each kind on threads of their own, started together.
        int jobs = 3 * kinds.size();
        CyclicBarrier start = new CyclicBarrier(jobs);
        ExecutorService pool = Executors.newFixedThreadPool(jobs);
        try {
            List<Future<int[]>> runs = new ArrayList<>();
            for (int i = 0; i < jobs; i++) {
                Tracker.Draws d = kinds.get(i % kinds.size());
                runs.add(pool.submit(() -> {
                    try (Tracker t = new Tracker(d)) {
                        start.await(60, TimeUnit.SECONDS);
                        return track(t);
                    }
                }));
            }
            for (int i = 0; i < jobs; i++)
                assertArrayEquals(expected.get(i % kinds.size()), runs.get(i).get(60, TimeUnit.SECONDS));
        } finally {
            pool.shutdownNow();
        }
    }

    @Test
    void seedsOutsideThirtyTwoBitsAreRefused() {
        for (long seed : new long[] {-1, 1L << 32})
            assertThrows(IllegalArgumentException.class, () -> Tracker.Draws.seed(seed));
        assertThrows(IllegalArgumentException.class, () -> new Tracker(null));
    }
}
