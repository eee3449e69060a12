package org.kem;

import java.nio.ByteBuffer;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * One tracking handle of the library: register objects in a frame, then follow
 * them frame by frame.
 *
 * <p>Frames whose planes already form one NV12 block (luma rows of exactly the
 * width, the U/V pairs right after them at the same row stride) are read in
 * place; every other layout is gathered into a buffer the tracker keeps and
 * reuses. Either way the results are those of the library fed the frame as NV12
 * with rows of the width (rounded up to even, the last column repeated).
 *
 * <p>A tracker is used by one thread at a time: a call while another thread is
 * inside one, or any call after {@link #close()}, throws
 * {@link IllegalStateException}. A tracker the app forgets is released when it
 * becomes unreachable; {@code close()} releases it at once.
 *
 * <p>The detector picks its training windows at random. Every tracker draws
 * from a state of its own ({@link Draws}), so its results depend on its frames
 * and its draws only: not on other trackers, threads or what ran before.
 *
 * <p>A tracker's {@link Mode} is chosen when it is made: {@link Mode#CLASSIC}
 * (the default) or {@link Mode#ACCURATE}.
 *
 * <p>Boxes: {@link #add} and {@link #init} take the object's box as x, y, w, h
 * in frame pixels (top-left corner and size). One that starts outside the
 * frame (x or y negative, x &ge; width or y &ge; height) or is larger than it
 * throws {@link IllegalArgumentException}, as the Python binding raises
 * ValueError; one reaching past the right or bottom edge is moved inside, as
 * the C API does. Results give {@link Box} as left, top, right, bottom (right
 * and bottom exclusive), always inside the frame.
 */
public final class Tracker implements AutoCloseable {
    private static final int MAX_RESULTS = 16;
    private static final int IDLE = 0;
    private static final int BUSY = 1;
    private static final int CLOSED = 2;

    /**
     * Where a tracker's random draws come from. {@link #FRESH} (the default)
     * starts them where a freshly started process's lrand48 does with glibc and
     * musl, so a tracker gives the results of kemtrack and of a C program on
     * the same frames; {@link #seed(long)} starts them as srand48(seed) would
     * (kemtrack --seed); {@link #PROCESS} draws from the C library's
     * process-wide lrand48 sequence instead, as the C API does by default.
     * {@link Tracker#init} starts the draws again; add, run and reset carry
     * them on.
     */
    public static final class Draws {
        /** A fresh process's state: the default. */
        public static final Draws FRESH = new Draws(false, 0, 0, 0);
        /** The process-wide lrand48 sequence, shared with every other user of it. */
        public static final Draws PROCESS = new Draws(true, 0, 0, 0);

        final boolean processWide;
        final int s0, s1, s2;

        private Draws(boolean processWide, int s0, int s1, int s2) {
            this.processWide = processWide;
            this.s0 = s0;
            this.s1 = s1;
            this.s2 = s2;
        }

        /** The state srand48(seed) gives: seed in 0 ... 2^32 - 1, else {@link IllegalArgumentException}. */
        public static Draws seed(long seed) {
            if (seed < 0 || seed > 0xFFFFFFFFL)
                throw new IllegalArgumentException("seed " + seed + " is outside 0 ... 4294967295");
            return new Draws(false, 0x330E, (int) (seed & 0xFFFF), (int) (seed >>> 16));
        }
    }

    /**
     * The library's tracking mode. {@link #CLASSIC}: the colour tracker with its
     * detector, confidence 100 or 0. {@link #ACCURATE}: a template tracker
     * beside it, about 1 ms a frame, a graded confidence 0 ... 100.
     */
    public enum Mode {
        CLASSIC(0),
        ACCURATE(1);

        final int code;

        Mode(int code) {
            this.code = code;
        }
    }

    private final HandleCleaner.Handle handle;
    private final Mode mode;
    private final AtomicInteger state = new AtomicInteger(IDLE);
    private final int[] out = new int[MAX_RESULTS * 7];
    private final Draws draws;
    private int singleId;

    /** A handle with the library's default configuration and {@link Draws#FRESH} draws. */
    public Tracker() {
        this(Draws.FRESH);
    }

    /**
     * A handle with the library's default configuration whose detector draws
     * as draws says. Throws {@link KemException} when creation fails.
     */
    public Tracker(Draws draws) {
        this(draws, Mode.CLASSIC);
    }

    /**
     * A handle in the given mode whose detector draws as draws says. Throws
     * {@link KemException} when creation fails.
     */
    public Tracker(Draws draws, Mode mode) {
        if (draws == null) throw new IllegalArgumentException("draws is null");
        if (mode == null) throw new IllegalArgumentException("mode is null");
        Native.load();
        this.draws = draws;
        this.mode = mode;
        handle = HandleCleaner.register(this, Native.create());
        nativeSetMode(handle.ptr, mode.code);
        restartDraws();
    }

    /** The mode the tracker was made with. */
    public Mode mode() {
        return mode;
    }

    private void restartDraws() {
        if (!draws.processWide) nativeSetRandomState(handle.ptr, draws.s0, draws.s1, draws.s2);
    }

    /**
     * Registers the object whose box in frame is (x, y, w, h) and returns its
     * identifier. A box reaching past the right or bottom edge is moved inside;
     * one that starts outside the frame or is larger than it throws
     * {@link IllegalArgumentException}; the library's refusals (a second object
     * while one is registered) throw {@link KemException}.
     */
    public int add(Frame frame, int x, int y, int w, int h) {
        enter();
        try {
            checkBox(frame, x, y, w, h);
            return addLocked(frame, x, y, w, h);
        } finally {
            leave();
        }
    }

    /** Removes the object with identifier id; an unknown identifier throws {@link KemException}. */
    public void remove(int id) {
        enter();
        try {
            nativeRemove(handle.ptr, id);
        } finally {
            leave();
        }
    }

    /** Tracks every registered object in frame; an empty array with no object registered. */
    public Result[] run(Frame frame) {
        enter();
        try {
            int n = runLocked(frame);
            Result[] results = new Result[n];
            for (int i = 0; i < n; i++) results[i] = result(i);
            return results;
        } finally {
            leave();
        }
    }

    /** Removes every registered object. */
    public void reset() {
        enter();
        try {
            nativeReset(handle.ptr);
            singleId = 0;
        } finally {
            leave();
        }
    }

    /**
     * Single-object use: forgets what was registered and starts following the
     * box (x, y, w, h), its draws again from the start the tracker was made with.
     */
    public void init(Frame frame, int x, int y, int w, int h) {
        enter();
        try {
            checkBox(frame, x, y, w, h);  // a refused box leaves the tracker as it was
            nativeReset(handle.ptr);
            singleId = 0;
            restartDraws();
            singleId = addLocked(frame, x, y, w, h);
        } finally {
            leave();
        }
    }

    /** Single-object use: the object of the last {@link #init} in this frame. */
    public Result update(Frame frame) {
        enter();
        try {
            if (singleId == 0) throw new IllegalStateException("update() before init()");
            int n = runLocked(frame);
            for (int i = 0; i < n; i++)
                if (out[i * 7] == singleId) return result(i);
            throw new IllegalStateException("the object of init() is no longer registered");
        } finally {
            leave();
        }
    }

    /** Whether the last frame added or tracked was read in place (no copy). */
    public boolean lastFrameInPlace() {
        enter();
        try {
            return nativeLastFrameInPlace(handle.ptr) != 0;
        } finally {
            leave();
        }
    }

    // For tests: the NV12 bytes the last call gathered, or null when it read the frame in place.
    byte[] lastGatheredFrame() {
        enter();
        try {
            return nativeLastGatheredFrame(handle.ptr);
        } finally {
            leave();
        }
    }

    /** Releases the handle; later calls throw. Closing twice does nothing. */
    @Override
    public void close() {
        if (state.compareAndSet(IDLE, CLOSED)) {
            handle.release();
            return;
        }
        if (state.get() == BUSY) throw new IllegalStateException("close() while another thread uses the tracker");
    }

    private void enter() {
        if (state.compareAndSet(IDLE, BUSY)) return;
        if (state.get() == CLOSED) throw new IllegalStateException("the tracker is closed");
        throw new IllegalStateException("the tracker is in use by another thread");
    }

    private void leave() {
        py.base = null;
        pu.base = null;
        pv.base = null;
        state.set(IDLE);
    }

    private Result result(int i) {
        int o = i * 7;
        return new Result(out[o], new Box(out[o + 3], out[o + 4], out[o + 5], out[o + 6]), out[o + 1] != 0,
                out[o + 2]);
    }

    // One plane as the native side takes it: base object, offset, readable length.
    private static final class PlaneArgs {
        Object base;
        int offset;
        int length;
        boolean direct;

        void of(Frame.Plane p) {
            ByteBuffer b = p.buffer();
            length = b.remaining();
            if (b.isDirect()) {
                base = b;
                offset = b.position();
                direct = true;
            } else if (b.hasArray()) {
                base = b.array();
                offset = b.arrayOffset() + b.position();
                direct = false;
            } else {
                // A read-only heap buffer hides its array: read it out once.
                byte[] copy = new byte[length];
                b.duplicate().get(copy);
                base = copy;
                offset = 0;
                direct = false;
            }
        }
    }

    private final PlaneArgs py = new PlaneArgs();
    private final PlaneArgs pu = new PlaneArgs();
    private final PlaneArgs pv = new PlaneArgs();

    private int prepare(Frame frame) {
        if (frame == null) throw new IllegalArgumentException("frame is null");
        frame.check();
        py.of(frame.y());
        pu.of(frame.u());
        pv.of(frame.v());
        return (py.direct ? 1 : 0) | (pu.direct ? 2 : 0) | (pv.direct ? 4 : 0);
    }

    // The binding's rule for a starting box, the Python binding's too.
    private static void checkBox(Frame frame, int x, int y, int w, int h) {
        if (frame == null) throw new IllegalArgumentException("frame is null");
        if (w < 1 || h < 1)
            throw new IllegalArgumentException("box " + w + "x" + h + " is empty");
        if ((long) x + w > Integer.MAX_VALUE || (long) y + h > Integer.MAX_VALUE)
            throw new IllegalArgumentException("box reaches past the integer range");
        if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height() || w > frame.width() || h > frame.height())
            throw new IllegalArgumentException("box (" + x + ", " + y + ", " + w + ", " + h + ") lies outside the "
                    + frame.width() + "x" + frame.height() + " frame");
    }

    // A box checkBox has taken.
    private int addLocked(Frame frame, int x, int y, int w, int h) {
        int mask = prepare(frame);
        Frame.Plane a = frame.y(), b = frame.u(), c = frame.v();
        return nativeAdd(handle.ptr, frame.width(), frame.height(), mask,
                py.base, py.offset, py.length, a.rowStride(), a.pixelStride(),
                pu.base, pu.offset, pu.length, b.rowStride(), b.pixelStride(),
                pv.base, pv.offset, pv.length, c.rowStride(), c.pixelStride(), x, y, w, h);
    }

    private int runLocked(Frame frame) {
        int mask = prepare(frame);
        Frame.Plane a = frame.y(), b = frame.u(), c = frame.v();
        return nativeRun(handle.ptr, frame.width(), frame.height(), mask,
                py.base, py.offset, py.length, a.rowStride(), a.pixelStride(),
                pu.base, pu.offset, pu.length, b.rowStride(), b.pixelStride(),
                pv.base, pv.offset, pv.length, c.rowStride(), c.pixelStride(), out);
    }

    // The native calls are instance methods: the tracker, passed as their
    // receiver, stays reachable (and its handle unreleased) while one runs.
    // Each plane: base (a direct ByteBuffer or a byte[], per bit i of directMask),
    // offset of the plane's first byte in it, readable length, row and pixel stride.
    private native int nativeAdd(long ptr, int width, int height, int directMask,
                                 Object yBase, int yOffset, int yLength, int yRowStride, int yPixelStride,
                                 Object uBase, int uOffset, int uLength, int uRowStride, int uPixelStride,
                                 Object vBase, int vOffset, int vLength, int vRowStride, int vPixelStride,
                                 int x, int y, int w, int h);

    // Writes 7 ints per result into out (id, tracked, confidence, left, top, right, bottom).
    private native int nativeRun(long ptr, int width, int height, int directMask,
                                 Object yBase, int yOffset, int yLength, int yRowStride, int yPixelStride,
                                 Object uBase, int uOffset, int uLength, int uRowStride, int uPixelStride,
                                 Object vBase, int vOffset, int vLength, int vRowStride, int vPixelStride,
                                 int[] out);

    private native void nativeSetRandomState(long ptr, int s0, int s1, int s2);

    private native void nativeSetMode(long ptr, int mode);

    private native void nativeRemove(long ptr, int id);

    private native void nativeReset(long ptr);

    // 1 when the last add or run read the frame in place, 0 when it gathered it.
    private native int nativeLastFrameInPlace(long ptr);

    // A copy of the NV12 frame the last add or run gathered; null when it read the frame in place.
    private native byte[] nativeLastGatheredFrame(long ptr);
}
