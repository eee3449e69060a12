package org.kem;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.Random;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Wrong arguments throw IllegalArgumentException before any pixel is read; library codes become KemException. */
class ArgumentsTest {
    private static final int W = 64;
    private static final int H = 48;

    private static ByteBuffer direct(int n) {
        return ByteBuffer.allocateDirect(n);
    }

    // A valid NV21-ordered camera frame (pixel stride 2, row stride 64) with one plane replaced.
    private static Frame camera(Frame.Plane y, Frame.Plane u, Frame.Plane v) {
        return Frame.of(W, H, y, u, v);
    }

    private static Frame.Plane luma() {
        return new Frame.Plane(direct(W * H), W, 1);
    }

    private static Frame.Plane chroma() {
        return new Frame.Plane(direct(W * (H / 2) - 1), W, 2);
    }

    static Stream<Arguments> badFrames() {
        return Stream.of(
                Arguments.of("null plane", (Supplier<Frame>) () -> camera(null, chroma(), chroma())),
                Arguments.of("null buffer", (Supplier<Frame>) () -> camera(luma(), new Frame.Plane(null, W, 2),
                        chroma())),
                Arguments.of("luma row stride below the width", (Supplier<Frame>) () -> camera(
                        new Frame.Plane(direct(W * H), W - 1, 1), chroma(), chroma())),
                Arguments.of("chroma row stride below its row", (Supplier<Frame>) () -> camera(luma(),
                        new Frame.Plane(direct(W * H), W - 2, 2), chroma())),
                Arguments.of("pixel stride 3", (Supplier<Frame>) () -> camera(luma(),
                        new Frame.Plane(direct(W * H), W * 2, 3), chroma())),
                Arguments.of("pixel stride 0", (Supplier<Frame>) () -> camera(luma(), chroma(),
                        new Frame.Plane(direct(W * H), W, 0))),
                Arguments.of("luma one byte short", (Supplier<Frame>) () -> camera(
                        new Frame.Plane(direct(W * H - 1), W, 1), chroma(), chroma())),
                Arguments.of("chroma one byte short", (Supplier<Frame>) () -> camera(luma(), chroma(),
                        new Frame.Plane(direct(W * (H / 2) - 2), W, 2))),
                Arguments.of("empty size", (Supplier<Frame>) () -> Frame.of(0, H, luma(), chroma(), chroma())),
                Arguments.of("size beyond the int range", (Supplier<Frame>) () -> Frame.of(65536, 65536, luma(),
                        chroma(), chroma())),
                Arguments.of("NV21 array too short", (Supplier<Frame>) () -> Frame.nv21(new byte[W * H * 3 / 2 - 1],
                        W, H)),
                Arguments.of("NV12 row stride below the width", (Supplier<Frame>) () -> Frame.nv12(
                        new byte[W * H * 2], W, H, W - 2)),
                Arguments.of("NV21 null array", (Supplier<Frame>) () -> Frame.nv21((ByteBuffer) null, W, H, W)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badFrames")
    void badFramesAreRefused(String name, Supplier<Frame> make) {
        assertThrows(IllegalArgumentException.class, make::get);
    }

    @Test
    void aPlaneThatShrankAfterTheFrameWasMadeIsRefusedAtUse() {
        ByteBuffer y = direct(W * H);
        Frame frame = camera(new Frame.Plane(y, W, 1), chroma(), chroma());
        try (Tracker t = new Tracker()) {
            t.add(frame, 8, 8, 16, 16);
            y.position(1);  // one byte of the luma plane fewer than its rows need
            assertThrows(IllegalArgumentException.class, () -> t.run(frame));
            y.position(0);
            assertEquals(1, t.run(frame).length);
        }
    }

    // The Python binding's rule: a box that starts outside the frame, or is
    // larger than it, is refused; one reaching past the right or bottom edge is
    // moved inside as the C API moves it.
    static Stream<Arguments> refusedBoxes() {
        return Stream.of(
                Arguments.of("starts right of the frame", 400, 10, 50, 30),
                Arguments.of("starts on the first column past it", W, 10, 8, 8),
                Arguments.of("starts below the frame", 10, H, 8, 8),
                Arguments.of("negative x", -1, 10, 8, 8),
                Arguments.of("negative y", 10, -5, 8, 8),
                Arguments.of("wider than the frame", 0, 0, W + 1, 8),
                Arguments.of("taller than the frame", 0, 0, 8, H + 1),
                Arguments.of("empty", 0, 0, 0, 8));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedBoxes")
    void boxesOutsideTheFrameAreRefusedAndLeaveTheTrackerAsItWas(String name, int x, int y, int w, int h) {
        Frame frame = Frame.nv21(new byte[W * H * 3 / 2], W, H);
        try (Tracker t = new Tracker()) {
            int id = t.add(frame, 4, 4, 16, 16);
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> t.add(frame, x, y, w, h));
            assertTrue(e.getMessage().contains("box"), e.getMessage());
            assertThrows(IllegalArgumentException.class, () -> t.init(frame, x, y, w, h));
            Result[] still = t.run(frame);
            assertEquals(1, still.length);
            assertEquals(id, still[0].id());
        }
    }

    @Test
    void aBoxReachingPastTheRightOrBottomEdgeIsMovedAsTheCApiMovesIt() {
        Scene s = new Scene(96, 64, 4);
        byte[][] nv12 = new byte[s.frames][];
        for (int f = 0; f < s.frames; f++) nv12[f] = s.nv12(f);
        int x = s.width - 20, y = s.height - 10, w = 50, h = 40;
        int[] expected = CReference.track(nv12, s.width, s.height, s.nv12Stride(), x, y, w, h);
        try (Tracker t = new Tracker()) {
            t.init(Frame.nv12(nv12[0], s.width, s.height), x, y, w, h);
            for (int f = 1; f < s.frames; f++) {
                Result r = t.update(Frame.nv12(nv12[f], s.width, s.height));
                int o = (f - 1) * 7;
                assertEquals(new Box(expected[o + 3], expected[o + 4], expected[o + 5], expected[o + 6]), r.box());
            }
        }
    }

    @Test
    void libraryCodesCarryTheirNames() {
        Frame frame = Frame.nv21(new byte[W * H * 3 / 2], W, H);
        try (Tracker t = new Tracker()) {
            KemException bad = assertThrows(KemException.class, () -> t.remove(0));
            assertEquals("kem_err_invalid_argument", bad.codeName());
            assertEquals(-3, bad.code());
            assertTrue(bad.getMessage().contains("kem_object_tracking_remove_object"), bad.getMessage());
            assertTrue(bad.getMessage().endsWith(": " + bad.reason()), bad.getMessage());
            int id = t.add(frame, 4, 4, 16, 16);
            assertEquals(1, id);
            KemException full = assertThrows(KemException.class, () -> t.add(frame, 4, 4, 16, 16));
            assertEquals("kem_err_out_of_bound", full.codeName());
            assertNotEquals(bad.reason(), full.reason());
            KemException unknown = assertThrows(KemException.class, () -> t.remove(id + 6));
            assertEquals(-9, unknown.code());
            assertEquals("kem_err_unknown", unknown.codeName());
            t.remove(id);
            assertEquals(0, t.run(frame).length);
            assertThrows(IllegalStateException.class, () -> t.update(frame));
            assertThrows(IllegalArgumentException.class, () -> t.run(null));
        }
    }

    @Test
    void initAndUpdateFollowOneObject() {
        Scene s = new Scene(96, 72, 6);
        try (Tracker t = new Tracker(); Tracker many = new Tracker()) {
            t.init(Frame.nv12(s.nv12(0), s.width, s.height), s.boxX(0), s.boxY(0), s.box, s.box);
            t.init(Frame.nv12(s.nv12(0), s.width, s.height), s.boxX(0), s.boxY(0), s.box, s.box);  // starts over
            int id = many.add(Frame.nv12(s.nv12(0), s.width, s.height), s.boxX(0), s.boxY(0), s.box, s.box);
            for (int f = 1; f < s.frames; f++) {
                Frame frame = Frame.nv12(s.nv12(f), s.width, s.height);
                Result single = t.update(frame);
                Result[] all = many.run(frame);
                assertEquals(new Result(id, all[0].box(), all[0].tracked(), all[0].confidence()), single);
            }
        }
    }

    // Random plane geometry and capacities, valid or not: each call succeeds or
    // throws IllegalArgumentException, and the VM survives every one of them.
    @Test
    void randomGeometryNeverCrashes() {
        Random rnd = new Random(1234);
        try (Tracker t = new Tracker()) {
            t.add(Frame.nv21(new byte[W * H * 3 / 2], W, H), 8, 8, 16, 16);
            for (int i = 0; i < 300; i++) {
                int w = 1 + rnd.nextInt(40), h = 1 + rnd.nextInt(40);
                Frame.Plane[] p = new Frame.Plane[3];
                for (int k = 0; k < 3; k++) {
                    int ps = rnd.nextInt(4);
                    int rs = rnd.nextInt(90) - 5;
                    int cap = rnd.nextInt(rs > 0 ? rs * h + 4 : 64);
                    ByteBuffer b = rnd.nextBoolean() ? ByteBuffer.allocateDirect(cap) : ByteBuffer.allocate(cap);
                    p[k] = new Frame.Plane(b, rs, ps);
                }
                try {
                    t.run(Frame.of(w, h, p[0], p[1], p[2]));
                } catch (IllegalArgumentException refused) {
                    // expected for most draws
                }
            }
        }
    }
}
