/* kemtrack: minimal demo until the full command-line tracker lands. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kem/kem.h>

/* Smoke run of the library: create a tracker, add an object, track one frame, print the result.
   The same flat grey picture serves for adding and for tracking, so nothing moves between the two
   calls. */
int main(void) {
    kem_object_tracking_config cfg;
    kem_object_tracking_internal* h = NULL;
    kem_object_tracking_get_default_config(&cfg);
    printf("%s\n", cfg.version.description);
    if (kem_object_tracking_create(&cfg, &h) != kem_success) return 1;
    enum { W = 320, H = 240 };
    /* NV12 needs 1.5 bytes per pixel, here 115200; static keeps them off the stack. */
    static unsigned char frame[W * H * 3 / 2];
    memset(frame, 128, sizeof(frame));
    kem_image img = {frame, sizeof(frame), W, H, kem_image_format_nv12, W, 0};
    kem_rect box = {100, 80, 140, 120};
    if (kem_object_tracking_add_object(h, &img, &box) != kem_success) return 1;
    kem_object_tracking_result res;
    int n = kem_object_tracking_run(h, &img, &res, 1);
    printf("frame 1: n=%d tracked=%d rect=(%d,%d,%d,%d)\n", n, res.is_tracked, res.rect.left, res.rect.top,
           res.rect.right, res.rect.bottom);
    kem_object_tracking_destroy(h);
    return 0;
}
