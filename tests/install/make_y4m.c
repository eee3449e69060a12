/* make_y4m OUT W H FRAMES: a 4:2:0 clip of a red square moving right over grey noise. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    FILE* f;
    int w, h, n, i, x, y;
    unsigned seed = 12345;
    if (argc != 5) return 2;
    w = atoi(argv[2]);
    h = atoi(argv[3]);
    n = atoi(argv[4]);
    f = fopen(argv[1], "wb");
    if (!f) return 1;
    fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", w, h);
    for (i = 0; i < n; ++i) {
        /* The 30 x 30 square starts at x = 20 and moves 2 pixels a frame, so frame 10 has it at
           40. */
        int ox = 20 + 2 * i, oy = h / 3;
        fprintf(f, "FRAME\n");
        for (y = 0; y < h; ++y)
            for (x = 0; x < w; ++x) {
                /* Advanced for every pixel, inside the square too, from a fixed seed, so equal
                   arguments give equal files. */
                seed = seed * 1103515245u + 12345u;
                int inside = x >= ox && x < ox + 30 && y >= oy && y < oy + 30;
                fputc(inside ? 82 : 100 + (int)((seed >> 16) % 40), f);
            }
        /* One chroma sample covers 2 x 2 pixels, hence the doubled coordinates. 90 and 240 with
           luma 82 make red; 128 is neutral. */
        for (y = 0; y < h / 2; ++y)
            for (x = 0; x < w / 2; ++x) fputc((2 * x >= ox && 2 * x < ox + 30 && 2 * y >= oy && 2 * y < oy + 30) ? 90 : 128, f);
        for (y = 0; y < h / 2; ++y)
            for (x = 0; x < w / 2; ++x) fputc((2 * x >= ox && 2 * x < ox + 30 && 2 * y >= oy && 2 * y < oy + 30) ? 240 : 128, f);
    }
    fclose(f);
    return 0;
}
