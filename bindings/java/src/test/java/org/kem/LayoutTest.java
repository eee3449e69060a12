package org.kem;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** Every frame layout a camera or an app hands over tracks exactly as the C API fed the frame as NV12. */
class LayoutTest {
    enum Chroma { UV, VU, PLANAR }

    enum Source { NV12, NV21, PLANES }

    /**
     * One layout: the source, its size, the luma and chroma row strides, the
     * chroma arrangement, direct or heap memory, read-only heap buffers, and
     * whether the binding should read it in place.
     */
    record Layout(String name, Source source, int width, int height, int yStride, int cStride, Chroma chroma,
                  boolean direct, boolean readOnly, boolean inPlace) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Layout> layouts() {
        return Stream.of(
                new Layout("NV12 byte[]", Source.NV12, 96, 72, 96, 96, Chroma.UV, false, false, true),
                new Layout("NV12 direct", Source.NV12, 96, 72, 96, 96, Chroma.UV, true, false, true),
                new Layout("NV12 byte[] row stride 112", Source.NV12, 96, 72, 112, 112, Chroma.UV, false, false, false),
                new Layout("NV21 byte[]", Source.NV21, 96, 72, 96, 96, Chroma.VU, false, false, false),
                new Layout("NV21 direct, odd height", Source.NV21, 96, 71, 96, 96, Chroma.VU, true, false, false),
                new Layout("camera U/V one block", Source.PLANES, 96, 72, 96, 96, Chroma.UV, true, false, true),
                new Layout("camera V/U one block", Source.PLANES, 96, 72, 96, 96, Chroma.VU, true, false, false),
                new Layout("camera V/U stride 128, short last rows", Source.PLANES, 96, 72, 128, 128, Chroma.VU, true,
                        false, false),
                new Layout("camera U/V stride 128, short last rows", Source.PLANES, 96, 72, 128, 128, Chroma.UV, true,
                        false, false),
                new Layout("camera U/V heap one block", Source.PLANES, 96, 72, 96, 96, Chroma.UV, false, false, true),
                new Layout("camera V/U heap, odd height", Source.PLANES, 96, 71, 104, 104, Chroma.VU, false, false,
                        false),
                new Layout("planar direct, padded rows", Source.PLANES, 96, 72, 100, 52, Chroma.PLANAR, true, false,
                        false),
                new Layout("planar heap, packed rows", Source.PLANES, 96, 72, 96, 48, Chroma.PLANAR, false, false,
                        false),
                new Layout("planar odd width and height", Source.PLANES, 95, 71, 95, 48, Chroma.PLANAR, true, false,
                        false),
                new Layout("planar read-only heap", Source.PLANES, 96, 72, 96, 48, Chroma.PLANAR, false, true, false));
    }

    private static final byte PAD = (byte) 0xEE;  // padding the tracker must never see as pixels

    private static ByteBuffer memory(byte[] bytes, boolean direct) {
        if (!direct) return ByteBuffer.wrap(bytes);
        ByteBuffer b = ByteBuffer.allocateDirect(bytes.length);
        b.put(bytes).flip();
        return b;
    }

    private static ByteBuffer view(ByteBuffer block, int index, int length) {
        return block.slice(index, length);
    }

    static Frame frame(Scene s, Layout l, int f) {
        int w = s.width, h = s.height, cw = s.chromaWidth(), ch = s.chromaHeight();
        if (l.chroma() == Chroma.PLANAR) {
            byte[] y = new byte[l.yStride() * (h - 1) + w];
            byte[] u = new byte[l.cStride() * (ch - 1) + cw];
            byte[] v = new byte[u.length];
            Arrays.fill(y, PAD);
            Arrays.fill(u, PAD);
            Arrays.fill(v, PAD);
            for (int r = 0; r < h; r++)
                for (int c = 0; c < w; c++) y[r * l.yStride() + c] = (byte) s.luma(f, c, r);
            for (int r = 0; r < ch; r++)
                for (int c = 0; c < cw; c++) {
                    u[r * l.cStride() + c] = (byte) s.u(f, c, r);
                    v[r * l.cStride() + c] = (byte) s.v(f, c, r);
                }
            ByteBuffer yb = memory(y, l.direct()), ub = memory(u, l.direct()), vb = memory(v, l.direct());
            if (l.readOnly()) {
                yb = yb.asReadOnlyBuffer();
                ub = ub.asReadOnlyBuffer();
                vb = vb.asReadOnlyBuffer();
            }
            return Frame.ofPlanes(w, h, yb, l.yStride(), 1, ub, l.cStride(), 1, vb, l.cStride(), 1);
        }
        // Interleaved chroma right after the luma rows, in one block.
        int chromaStart = l.yStride() * h;
        int chromaBytes = l.cStride() * (ch - 1) + 2 * cw;
        byte[] block = new byte[chromaStart + (l.source() == Source.PLANES ? chromaBytes : l.cStride() * ch)];
        Arrays.fill(block, PAD);
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++) block[r * l.yStride() + c] = (byte) s.luma(f, c, r);
        boolean uFirst = l.chroma() == Chroma.UV;
        for (int r = 0; r < ch; r++)
            for (int c = 0; c < cw; c++) {
                int o = chromaStart + r * l.cStride() + 2 * c;
                block[o] = (byte) (uFirst ? s.u(f, c, r) : s.v(f, c, r));
                block[o + 1] = (byte) (uFirst ? s.v(f, c, r) : s.u(f, c, r));
            }
        if (l.source() == Source.NV12 && !l.direct()) return Frame.nv12(block, w, h, l.yStride());
        if (l.source() == Source.NV21 && !l.direct()) return Frame.nv21(block, w, h, l.yStride());
        ByteBuffer mem = memory(block, l.direct());
        if (l.source() == Source.NV12) return Frame.nv12(mem, w, h, l.yStride());
        if (l.source() == Source.NV21) return Frame.nv21(mem, w, h, l.yStride());
        // The camera's three views: a luma plane without the last row's padding,
        // and two chroma views a byte apart, the second one byte short of the block.
        ByteBuffer y = view(mem, 0, l.yStride() * (h - 1) + w);
        ByteBuffer first = view(mem, chromaStart, chromaBytes - 1);
        ByteBuffer second = view(mem, chromaStart + 1, chromaBytes - 1);
        return Frame.ofPlanes(w, h, y, l.yStride(), 1, uFirst ? first : second, l.cStride(), 2,
                uFirst ? second : first, l.cStride(), 2);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("layouts")
    void tracksAsTheCApiOnNv12(Layout l) {
        Scene s = new Scene(l.width(), l.height(), 9);
        byte[][] nv12 = new byte[s.frames][];
        for (int f = 0; f < s.frames; f++) nv12[f] = s.nv12(f);
        int[] expected = CReference.track(nv12, s.width, s.height, s.nv12Stride(), s.boxX(0), s.boxY(0), s.box, s.box);

        int[] actual = new int[expected.length];
        try (Tracker t = new Tracker()) {
            int id = t.add(frame(s, l, 0), s.boxX(0), s.boxY(0), s.box, s.box);
            assertEquals(l.inPlace(), t.lastFrameInPlace(), "read in place");
            for (int f = 1; f < s.frames; f++) {
                Result[] r = t.run(frame(s, l, f));
                // Gathered frames are byte for byte the reference NV12 frame.
                byte[] gathered = t.lastGatheredFrame();
                assertEquals(l.inPlace(), gathered == null, "read in place");
                if (gathered != null) assertArrayEquals(nv12[f], gathered, "gathered NV12 bytes");
                assertEquals(1, r.length);
                assertEquals(id, r[0].id());
                Box b = r[0].box();
                System.arraycopy(new int[] {r[0].id(), r[0].tracked() ? 1 : 0, r[0].confidence(), b.left(), b.top(),
                        b.right(), b.bottom()}, 0, actual, (f - 1) * 7, 7);
            }
        }
        assertArrayEquals(expected, actual);
        // The scene moves the object: the boxes must follow it, or the comparison proves little.
        assertTrue(expected[expected.length - 4] > expected[3] + 10, "the tracked box moves");
    }
}
