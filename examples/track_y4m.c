/* track_y4m: follow one object through a 4:2:0 .y4m file with the kem API.
 *
 *   track_y4m VIDEO.y4m X Y W H
 *
 * Prints one line per frame: frame number, tracked flag, left, top, right, bottom. */
#include <kem/kem.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a y4m header, then loads frame after frame into a single NV12 buffer that the tracker sees
   through one kem_image, set up once. The first frame registers the box from the command line;
   later ones are tracked and printed. The header has to be read first, since its size determines
   both buffers and the frames follow it. Width and height must be positive and even, because each
   chroma plane is taken as a quarter of the luma size. A header without a C tag is accepted as
   4:2:0. */
static int read_header(FILE* f, int* w, int* h) {
    char line[512];
    if (!fgets(line, sizeof(line), f) || strncmp(line, "YUV4MPEG2 ", 10) != 0) return -1;
    *w = *h = 0;
    for (char* tok = strtok(line + 10, " \n"); tok; tok = strtok(NULL, " \n")) {
        if (tok[0] == 'W') *w = atoi(tok + 1);
        if (tok[0] == 'H') *h = atoi(tok + 1);
        if (tok[0] == 'C' && strncmp(tok + 1, "420", 3) != 0) return -1; /* 4:2:0 only */
    }
    return (*w > 0 && *h > 0 && *w % 2 == 0 && *h % 2 == 0) ? 0 : -1;
}

/* Reads one planar I420 frame and interleaves its chroma into NV12. */
static int read_frame(FILE* f, int w, int h, unsigned char* nv12, unsigned char* chroma) {
    char line[256];
    size_t luma = (size_t)w * h, quarter = luma / 4, i;
    if (!fgets(line, sizeof(line), f) || strncmp(line, "FRAME", 5) != 0) return -1;
    if (fread(nv12, 1, luma, f) != luma || fread(chroma, 1, 2 * quarter, f) != 2 * quarter) return -1;
    /* I420 stores all U samples before all V samples, while NV12 alternates them. For a 4x2 frame
       luma is 8 and quarter is 2, so U0 U1 V0 V1 ends up in bytes 8 to 11 as U0 V0 U1 V1. */
    for (i = 0; i < quarter; ++i) {
        nv12[luma + 2 * i] = chroma[i];
        nv12[luma + 2 * i + 1] = chroma[quarter + i];
    }
    return 0;
}

int main(int argc, char** argv) {
    FILE* f;
    int w, h, frame = 0, rc = 0;
    unsigned char *nv12, *chroma;
    kem_object_tracking_internal* tracker = NULL;
    kem_image img;
    kem_rect box;

    if (argc != 6) {
        fprintf(stderr, "usage: %s VIDEO.y4m X Y W H\n", argv[0]);
        return 2;
    }
    f = fopen(argv[1], "rb");
    if (!f || read_header(f, &w, &h) != 0) {
        fprintf(stderr, "%s: not a readable 4:2:0 y4m file\n", argv[1]);
        return 1;
    }
    nv12 = malloc((size_t)w * h * 3 / 2);
    chroma = malloc((size_t)w * h / 2);
    if (!nv12 || !chroma) return 1;

    img.data = nv12;
    img.size = (uint32_t)((size_t)w * h * 3 / 2);
    img.width = w;
    img.height = h;
    img.format = kem_image_format_nv12;
    img.stride = w;
    img.rotation = 0;
    box.left = atoi(argv[2]);
    box.top = atoi(argv[3]);
    box.right = box.left + atoi(argv[4]);
    box.bottom = box.top + atoi(argv[5]);

    if (kem_object_tracking_create(NULL, &tracker) != kem_success) return 1;
    /* Stops at the end of the file and also at a truncated frame, which is not tracked. */
    while (read_frame(f, w, h, nv12, chroma) == 0) {
        kem_object_tracking_result result;
        if (frame == 0) {
            if (kem_object_tracking_add_object(tracker, &img, &box) != kem_success) {
                fprintf(stderr, "%s: the box does not fit the first frame\n", argv[1]);
                rc = 1;
                break;
            }
            printf("%d 1 %d %d %d %d\n", frame, box.left, box.top, box.right, box.bottom);
        } else if (kem_object_tracking_run(tracker, &img, &result, 1) == 1) {
            printf("%d %d %d %d %d %d\n", frame, result.is_tracked, result.rect.left, result.rect.top,
                   result.rect.right, result.rect.bottom);
        }
        ++frame;
    }
    kem_object_tracking_destroy(tracker);
    free(nv12);
    free(chroma);
    fclose(f);
    /* A file without frames, or a box refused on the first one, leaves frame at 0 and gives exit
       status 1. */
    return frame > 0 ? rc : 1;
}
