// Per-frame preparation of the detector: integral images, texture codes and
// the variance filter.
#include <cstring>
#if defined(__GLIBC__) || defined(__ANDROID__)
#include <malloc.h>
#define KEM_HAVE_MALLOC_USABLE_SIZE 1
#endif

#include "detector_record.h"
#include "image_passes.h"
#include "kem/kem_memory.h"
#include "support/report.h"

namespace {

// Whether a block from kem_malloc can serve `need` bytes again: it holds at
// least that and at most twice as much (a much smaller frame gets a block of
// its own size). The per-frame buffers are kept this way instead of being
// freed and allocated for every frame, which for blocks the C library maps
// page by page (above 512 KiB on 32-bit systems) costs a fault per page each
// time. The working frame follows the object's size, so it drifts while an
// object grows or shrinks; the slack keeps the blocks through that drift.
bool reusable(const void* block, size_t need) {
#ifdef KEM_HAVE_MALLOC_USABLE_SIZE
    if (!block) return false;
    const size_t have = malloc_usable_size(const_cast<void*>(block));
    return have >= need && have / 2 <= need;
#else
    (void)block;
    (void)need;
    return false;
#endif
}

size_t integral_bytes(int width, int height) {
    return static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1) * sizeof(int);
}
size_t integral_sqrd_bytes(int width, int height) {
    return static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1) * sizeof(long long);
}

// Every entry but row 0 and column 0 is written by the integral pass, so
// only those are cleared.
void clear_integral_edges(svm_online_detector* sod, int width, int height) {
    std::memset(sod->integral, 0, static_cast<size_t>(width + 1) * sizeof(int));
    std::memset(sod->integral_sqrd, 0, static_cast<size_t>(width + 1) * sizeof(long long));
    for (int v = 1; v <= height; ++v) {
        sod->integral[static_cast<long>(v) * (width + 1)] = 0;
        sod->integral_sqrd[static_cast<long>(v) * (width + 1)] = 0;
    }
}

// Frames the texture pass can cover: at least 8 written positions, so that its
// overlapping last step stays inside the frame.
bool frame_size_usable(int width, int height) {
    return height >= 3 && static_cast<int64_t>(height - 2) * width >= 10;
}

// Windows of more pixels than this can sum to 2^32 or more, beyond what the
// wrapping integral gives exactly from its four corners.
const int64_t kMaxCornerSumPixels = 0xffffffffLL / 255;

// Luma sum of the w x h window of pixels from column x0, row y0 (integral
// entries (x0, y0) to (x0 + w, y0 + h)), exact for any window: row by row,
// each row's part (below 2^32, as 255 * width is) from its four entries.
uint64_t window_sum_by_rows(const int* integral, long stride, int x0, int y0, int w, int h) {
    uint64_t s = 0;
    for (int r = 0; r < h; ++r) {
        const long top = static_cast<long>(y0 + r) * stride + x0, bottom = top + stride;
        s += static_cast<uint32_t>(static_cast<uint32_t>(integral[bottom + w]) - static_cast<uint32_t>(integral[bottom]) -
                                   static_cast<uint32_t>(integral[top + w]) + static_cast<uint32_t>(integral[top]));
    }
    return s;
}

kem_err calc_integral(svm_online_detector* sod, const uint8_t* img, int width, int height, int step) {
    if (!sod || !img || width < 0 || height < 0 || !sod->integral || !sod->integral_sqrd) return kem_err_invalid_argument;
    kem_detector::integral_best(img, step, width, height, sod->integral, sod->integral_sqrd);
    return kem_success;
}

kem_err image2ecslbp(const uint8_t* img, int width, int height, uint8_t* ecslbp, int step) {
    if (!img || width < 0 || height < 0 || !ecslbp) return kem_err_invalid_argument;
    kem_detector::ecslbp_best(img, step, width, height, ecslbp);
    return kem_success;
}

}  // namespace

kem_err init_integral(svm_online_detector* sod, int width, int height) {
    // The largest block, integral_sqrd, must be one the allocator can give.
    const uint64_t entries64 = static_cast<uint64_t>(width + 1) * static_cast<uint64_t>(height + 1);
    if (entries64 * sizeof(long long) > UINT32_MAX) {
        KEM_EXCEPTION(kem_err_nomem,
                      "from sod->integral_sqrd = (long long*)calloc(1, sizeof(long long)*(width+1)*(height+1))");
        return kem_err_nomem;
    }
    const uint32_t entries = static_cast<uint32_t>(entries64);
    if (reusable(sod->integral, integral_bytes(width, height)) &&
        reusable(sod->integral_sqrd, integral_sqrd_bytes(width, height))) {
        clear_integral_edges(sod, width, height);
        return kem_success;
    }
    kem_free(sod->integral);
    kem_free(sod->integral_sqrd);
    sod->integral = nullptr;
    sod->integral_sqrd = nullptr;
    sod->integral = static_cast<int*>(kem_malloc(entries * sizeof(int)));
    if (!sod->integral) {
        KEM_EXCEPTION(kem_err_nomem, "from sod->integral = (int*)calloc(1, sizeof(int)*(width+1)*(height+1))");
        return kem_err_nomem;
    }
    sod->integral_sqrd = static_cast<long long*>(kem_malloc(entries * sizeof(long long)));
    if (!sod->integral_sqrd) {
        KEM_EXCEPTION(kem_err_nomem,
                      "from sod->integral_sqrd = (long long*)calloc(1, sizeof(long long)*(width+1)*(height+1))");
        kem_free(sod->integral);
        sod->integral = nullptr;
        return kem_err_nomem;
    }
    clear_integral_edges(sod, width, height);
    return kem_success;
}

extern "C" KEM_API kem_err calc_integral_nv12_sse(svm_online_detector* sod, const uint8_t* img, int width,
                                                  int height) {
    const kem_err rc = calc_integral(sod, img, width, height, 1);
    if (rc < 0) KEM_REFUSE(rc);
    return rc;
}

extern "C" KEM_API kem_err calc_integral_yuy2_sse(svm_online_detector* sod, const uint8_t* img, int width,
                                                  int height) {
    const kem_err rc = calc_integral(sod, img, width, height, 2);
    if (rc < 0) KEM_REFUSE(rc);
    return rc;
}

extern "C" KEM_API kem_err image2ecslbp_nv12_sse(const uint8_t* img, int width, int height, uint8_t* ecslbp) {
    const kem_err rc = image2ecslbp(img, width, height, ecslbp, 1);
    if (rc < 0) KEM_REFUSE(rc);
    return rc;
}

extern "C" KEM_API kem_err image2ecslbp_yuy2_sse(const uint8_t* img, int width, int height, uint8_t* ecslbp) {
    const kem_err rc = image2ecslbp(img, width, height, ecslbp, 2);
    if (rc < 0) KEM_REFUSE(rc);
    return rc;
}

extern "C" KEM_API kem_err sod_set_image(svm_online_detector* sod, const uint8_t* img, int width, int height) {
    if (!sod || !img || width < 0 || height < 0 || !frame_size_usable(width, height))
        KEM_REFUSE(kem_err_invalid_argument);
    KEM_REFUSE_IF(!sod->calc_integral || !sod->image2ecslbp, kem_err_invalid_status);  // never initialised

    // Buffers of the last frame are kept when they fit this one (reusable).
    // Otherwise the previous codes go first, so that a failure below never
    // leaves codes of an older frame beside the new integral images.
    const uint32_t size = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    const bool keep = reusable(sod->ecslbp, size) && reusable(sod->integral, integral_bytes(width, height)) &&
                      reusable(sod->integral_sqrd, integral_sqrd_bytes(width, height));
    if (!keep) {
        kem_free(sod->ecslbp);
        sod->ecslbp = nullptr;
    }
    kem_err rc = init_integral(sod, width, height);
    if (rc < 0) return rc;
    sod->calc_integral(sod, img, width, height);

    if (!sod->ecslbp) {
        sod->ecslbp = static_cast<unsigned char*>(kem_malloc(size));
        if (!sod->ecslbp) {
            KEM_EXCEPTION(kem_err_nomem,
                          "from sod->ecslbp = (unsigned char*)calloc(1, sizeof(unsigned char)*width*height)");
            return kem_err_nomem;
        }
    }
    // The texture pass writes positions width + 1 ... (height - 1) * width - 2; the rest stay 0.
    std::memset(sod->ecslbp, 0, static_cast<size_t>(width) + 1);
    std::memset(sod->ecslbp + (static_cast<size_t>(height - 1) * width - 1), 0, static_cast<size_t>(width) + 1);
    KEM_TRY(rc, sod->image2ecslbp(img, width, height, sod->ecslbp), "from sod->image2ecslbp(img, width, height, sod->ecslbp)");
    return kem_success;
}

float calc_variance(const svm_online_detector* sod, int width, int height, const ot_recti* roi) {
    // The corner must lie inside the frame and the integral images must exist,
    // or the reads below would leave them.
    if (!sod || !roi || width < 0 || height < 0 || !sod->integral || !sod->integral_sqrd || roi->x < 0 ||
        roi->y < 0 || roi->x >= width || roi->y >= height || roi->width < 0 || roi->height < 0) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return static_cast<float>(kem_err_invalid_argument);
    }
    const int x0 = roi->x + 1, y0 = roi->y + 1;
    // Compared in 64 bits: a huge width or height must not wrap past the frame edge.
    const int w = (static_cast<int64_t>(roi->x) + roi->width + 1 > width) ? width - roi->x - 1 : roi->width;
    const int h = (static_cast<int64_t>(roi->y) + roi->height + 1 > height) ? height - roi->y - 1 : roi->height;
    const long stride = width + 1;
    const long a = y0 * stride + x0, b = a + w, c = a + h * stride, d = c + w;
    const int* I = sod->integral;
    float s;
    if (static_cast<int64_t>(w) * h <= kMaxCornerSumPixels) {
        // The sum, below 2^32, from the four wrapped corners.
        const uint32_t s32 = static_cast<uint32_t>(I[a]) - static_cast<uint32_t>(I[b]) - static_cast<uint32_t>(I[c]) +
                             static_cast<uint32_t>(I[d]);
        s = static_cast<float>(s32);
    } else {
        s = static_cast<float>(window_sum_by_rows(I, stride, x0, y0, w, h));
    }
    const long long q = sod->integral_sqrd[a] - sod->integral_sqrd[b] - sod->integral_sqrd[c] + sod->integral_sqrd[d];
    const float n = static_cast<float>(static_cast<int64_t>(w) * h);
    const float mean = s / n;
    return static_cast<float>(q) / n - mean * mean;
}

extern "C" KEM_API kem_err sod_update_variance_filter(svm_online_detector* sod, const uint8_t*, int width, int height,
                                                      const ot_recti* roi) {
    const float v = calc_variance(sod, width, height, roi);
    if (v == static_cast<float>(kem_err_invalid_argument)) {
        KEM_ASSERT_FAILED("candvar != kem_err_invalid_argument");
        return kem_err_general;
    }
    const float candvar = 0.5f * v;
    if (candvar < sod->bvar) sod->bvar = candvar;  // a NaN leaves bvar
    return kem_success;
}
