package org.kem;

import java.nio.ByteBuffer;
import java.util.Locale;

/**
 * What the Java binding adds to a frame, 640x480: Tracker.run on each frame
 * layout against kem_object_tracking_run called from C on the same frame as
 * NV12. Without an object registered the library returns at once, so the
 * difference is the binding's own work (argument checks, the JNI call, buffer
 * addresses, the gather); with one object both track the same frame again and
 * again, the same computation each time.
 */
public final class JniOverheadBench {
    private static final int W = 640;
    private static final int H = 480;

    private interface Layout {
        Frame make();
    }

    private static ByteBuffer direct(byte[] bytes) {
        ByteBuffer b = ByteBuffer.allocateDirect(bytes.length);
        b.put(bytes).flip();
        return b;
    }

    // The reference NV12 frame in another arrangement of its planes.
    private static Frame camera(byte[] nv12, int rowStride, boolean uFirst, boolean planar) {
        int cw = W / 2, ch = H / 2;
        if (planar) {
            byte[] y = new byte[W * H], u = new byte[cw * ch], v = new byte[cw * ch];
            System.arraycopy(nv12, 0, y, 0, W * H);
            for (int i = 0; i < cw * ch; i++) {
                u[i] = nv12[W * H + 2 * i];
                v[i] = nv12[W * H + 2 * i + 1];
            }
            return Frame.ofPlanes(W, H, direct(y), W, 1, direct(u), cw, 1, direct(v), cw, 1);
        }
        byte[] block = new byte[rowStride * H + rowStride * ch];
        for (int r = 0; r < H; r++) System.arraycopy(nv12, r * W, block, r * rowStride, W);
        for (int r = 0; r < ch; r++)
            for (int c = 0; c < cw; c++) {
                int o = rowStride * H + r * rowStride + 2 * c, s = W * H + r * W + 2 * c;
                block[o] = nv12[uFirst ? s : s + 1];
                block[o + 1] = nv12[uFirst ? s + 1 : s];
            }
        ByteBuffer mem = direct(block);
        int chromaBytes = rowStride * (ch - 1) + W;
        ByteBuffer y = mem.slice(0, rowStride * (H - 1) + W);
        ByteBuffer first = mem.slice(rowStride * H, chromaBytes - 1);
        ByteBuffer second = mem.slice(rowStride * H + 1, chromaBytes - 1);
        return Frame.ofPlanes(W, H, y, rowStride, 1, uFirst ? first : second, rowStride, 2,
                uFirst ? second : first, rowStride, 2);
    }

    private static double javaNanos(Frame frame, int iterations, boolean withObject, Scene s) {
        try (Tracker t = new Tracker()) {
            if (withObject) t.add(frame, s.boxX(0), s.boxY(0), s.box, s.box);
            long start = System.nanoTime();
            int sink = 0;
            for (int i = 0; i < iterations; i++) sink += t.run(frame).length;
            long stop = System.nanoTime();
            if (sink < 0) System.out.println(sink);
            return (double) (stop - start) / iterations;
        }
    }

    private static double cNanos(ByteBuffer nv12, int iterations, boolean withObject, Scene s) {
        long ns = withObject ? CReference.runNanos(nv12, W, H, iterations, s.boxX(0), s.boxY(0), s.box, s.box)
                : CReference.runNanos(nv12, W, H, iterations, 0, 0, 0, 0);
        return (double) ns / iterations;
    }

    public static void main(String[] args) {
        int empty = args.length > 0 ? Integer.parseInt(args[0]) : 200000;
        int tracked = args.length > 1 ? Integer.parseInt(args[1]) : 300;
        Scene s = new Scene(W, H, 1);
        byte[] nv12 = s.nv12(0);
        ByteBuffer nv12Direct = direct(nv12);
        byte[] nv21 = nv12.clone();
        for (int i = W * H; i < nv21.length; i += 2) {
            nv21[i] = nv12[i + 1];
            nv21[i + 1] = nv12[i];
        }
        String[] names = {"NV12 direct, in place", "NV12 byte[], in place", "camera V/U planes (NV21 order), gathered",
            "camera U/V planes, row stride 768, gathered", "planar planes, gathered", "NV21 byte[], gathered"};
        Layout[] layouts = {() -> Frame.nv12(nv12Direct, W, H, W), () -> Frame.nv12(nv12, W, H),
            () -> camera(nv12, W, false, false), () -> camera(nv12, 768, true, false),
            () -> camera(nv12, W, true, true), () -> Frame.nv21(nv21, W, H)};

        // Warm up the JIT on every path first.
        for (Layout l : layouts) javaNanos(l.make(), empty / 10, false, s);
        cNanos(nv12Direct, empty / 10, false, s);

        double cEmpty = cNanos(nv12Direct, empty, false, s);
        System.out.printf(Locale.ROOT, "640x480, %d calls without an object, %d with one%n", empty, tracked);
        System.out.printf(Locale.ROOT, "%-56s %14s %14s %14s%n", "layout", "binding us", "C call us", "overhead us");
        System.out.printf(Locale.ROOT, "%-56s %14.3f %14.3f %14s%n", "C API, no object", cEmpty / 1000, cEmpty / 1000, "-");
        for (int i = 0; i < layouts.length; i++) {
            Frame f = layouts[i].make();
            double j = javaNanos(f, empty, false, s);
            System.out.printf(Locale.ROOT, "%-56s %14.3f %14.3f %14.3f%n", names[i] + ", no object", j / 1000,
                    cEmpty / 1000, (j - cEmpty) / 1000);
        }
        // Tracking: C and binding rounds alternate, the fastest round of each counts
        // (the machine's other load only ever adds time).
        for (int i : new int[] {0, 2}) {
            Frame f = layouts[i].make();
            double j = Double.MAX_VALUE, c = Double.MAX_VALUE;
            for (int round = 0; round < 5; round++) {
                c = Math.min(c, cNanos(nv12Direct, tracked, true, s));
                j = Math.min(j, javaNanos(f, tracked, true, s));
            }
            System.out.printf(Locale.ROOT, "%-56s %14.3f %14.3f %14.3f  (ratio %.3f)%n", names[i] + ", tracking",
                    j / 1000, c / 1000, (j - c) / 1000, j / c);
        }
    }
}
