/* Compiled as strict C99: every public header must be valid C. */
#include <kem/kem.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    kem_object_tracking_config cfg;
    kem_object_tracking_internal* h = NULL;
    /* NV12 needs 64 * 48 = 3072 luma bytes plus half as many for interleaved chroma, 4608 in all. */
    unsigned char frame[64 * 48 * 3 / 2];
    kem_image img;
    /* Corners, not a size: left 8, top 8, right 24, bottom 24 make a 16 x 16 box. */
    kem_rect box = {8, 8, 24, 24};
    kem_object_tracking_result res[1];
    int n;

    memset(frame, 100, sizeof(frame));
    img.data = frame;
    img.size = sizeof(frame);
    img.width = 64;
    img.height = 48;
    img.format = kem_image_format_nv12;
    img.stride = 64;
    img.rotation = 0;

    if (kem_object_tracking_get_default_config(&cfg) != kem_success) return 1;
    if (strcmp(kem_err_to_string(kem_err_nomem), "kem_err_nomem") != 0) return 1;
    if (kem_object_tracking_create(&cfg, &h) != kem_success) return 1;
    if (kem_object_tracking_add_object(h, &img, &box) != kem_success) return 1;
    n = kem_object_tracking_run(h, &img, res, 1);
    /* Destroyed before the results are checked, so a mismatch also frees the tracker; res is the
       caller's own array and stays readable. */
    kem_object_tracking_destroy(h);
    if (n != 1 || res[0].object_id != 1) return 1;
    printf("ok\n");
    return 0;
}
