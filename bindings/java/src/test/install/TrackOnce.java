import org.kem.Frame;
import org.kem.Result;
import org.kem.Tracker;

/** A program on the installed binding alone: tracks a bright square over two frames and prints its box. */
public class TrackOnce {
    static byte[] frame(int width, int height, int left) {
        byte[] nv12 = new byte[width * height * 3 / 2];
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                boolean square = x >= left && x < left + 24 && y >= 20 && y < 44;
                nv12[y * width + x] = (byte) (square ? 200 + (x * 7 + y * 3) % 40 : 40 + (x * 13 + y * 5) % 60);
            }
        for (int i = width * height; i < nv12.length; i += 2) {
            nv12[i] = (byte) 110;
            nv12[i + 1] = (byte) 150;
        }
        return nv12;
    }

    public static void main(String[] args) {
        try (Tracker t = new Tracker()) {
            t.init(Frame.nv12(frame(96, 64, 30), 96, 64), 30, 20, 24, 24);
            Result r = t.update(Frame.nv12(frame(96, 64, 33), 96, 64));
            System.out.println(r.box() + " tracked=" + r.tracked());
        }
    }
}
