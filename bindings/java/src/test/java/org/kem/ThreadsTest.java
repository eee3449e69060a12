package org.kem;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** A tracker refuses a second thread and use after close; separate trackers run side by side. */
class ThreadsTest {
    private static final Scene SCENE = new Scene(96, 72, 8);

    @AfterEach
    void platformLog() {
        KemLog.setHandler(null);
    }

    private static Frame frame(int f) {
        return Frame.nv21(toNv21(SCENE.nv12(f)), SCENE.width, SCENE.height);
    }

    private static byte[] toNv21(byte[] nv12) {
        byte[] out = nv12.clone();
        for (int i = SCENE.width * SCENE.height; i + 1 < out.length; i += 2) {
            out[i] = nv12[i + 1];
            out[i + 1] = nv12[i];
        }
        return out;
    }

    private static int[] track(Tracker t) {
        int[] boxes = new int[(SCENE.frames - 1) * 4];
        t.add(frame(0), SCENE.boxX(0), SCENE.boxY(0), SCENE.box, SCENE.box);
        for (int f = 1; f < SCENE.frames; f++) {
            Box b = t.run(frame(f))[0].box();
            System.arraycopy(new int[] {b.left(), b.top(), b.right(), b.bottom()}, 0, boxes, (f - 1) * 4, 4);
        }
        return boxes;
    }

    @Test
    void everyCallAfterCloseThrows() {
        Tracker t = new Tracker();
        t.close();
        t.close();  // a second close does nothing
        Frame f = frame(0);
        List<Runnable> calls = List.of(() -> t.add(f, 1, 1, 8, 8), () -> t.run(f), () -> t.remove(1), t::reset,
                () -> t.init(f, 1, 1, 8, 8), () -> t.update(f));
        for (Runnable call : calls) {
            IllegalStateException e = assertThrows(IllegalStateException.class, call::run);
            assertTrue(e.getMessage().contains("closed"), e.getMessage());
        }
    }

    @Test
    void aSecondThreadIsRefusedWhileOneIsInside() throws Exception {
        CountDownLatch inside = new CountDownLatch(1);
        CountDownLatch release = new CountDownLatch(1);
        // The library logs the refusal of an unknown identifier: the handler holds the first thread inside remove().
        KemLog.setHandler((level, line) -> {
            inside.countDown();
            try {
                release.await(10, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        try (Tracker t = new Tracker()) {
            Thread first = new Thread(() -> assertThrows(KemException.class, () -> t.remove(5)));
            first.start();
            assertTrue(inside.await(10, TimeUnit.SECONDS));
            IllegalStateException busy = assertThrows(IllegalStateException.class, () -> t.run(frame(0)));
            assertTrue(busy.getMessage().contains("another thread"), busy.getMessage());
            assertThrows(IllegalStateException.class, t::close);
            release.countDown();
            first.join();
            KemLog.setHandler(null);
            assertEquals(0, t.run(frame(0)).length);  // usable again, state intact
        }
    }

    @Test
    void manyTrackersOnManyThreadsGiveTheSingleThreadResults() throws Exception {
        int[] expected;
        try (Tracker t = new Tracker()) {
            expected = track(t);
        }
        ExecutorService pool = Executors.newFixedThreadPool(6);
        try {
            List<Future<int[]>> runs = new ArrayList<>();
            for (int i = 0; i < 18; i++)
                runs.add(pool.submit(() -> {
                    try (Tracker t = new Tracker()) {
                        return track(t);
                    }
                }));
            for (Future<int[]> run : runs) assertArrayEquals(expected, run.get(60, TimeUnit.SECONDS));
        } finally {
            pool.shutdownNow();
        }
    }
}
