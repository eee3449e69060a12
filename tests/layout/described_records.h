// The records of the SVM and detector engines declared from their published
// layout, field by field, independently of the library's own headers: what a
// caller who builds or reads them by that layout declares. Each block of
// static assertions pins the offsets and sizes on one target.
#ifndef KEM_TESTS_LAYOUT_DESCRIBED_RECORDS_H
#define KEM_TESTS_LAYOUT_DESCRIBED_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "kem/kem.h"

namespace described {

// Dense vector of doubles: the count, the doubles directly behind it.
struct vector {
    int32_t size;
    // Declared with one element, but a longer vector runs on past it, so sizeof(vector) is the
    // room for a single double. By this layout three values take 8 + 3 * 8 = 32 bytes on x86_64.
    double data[1];
};

// Growable array.
template <typename T>
struct list {
    int32_t size;
    int32_t capacity;
    // T appears only behind this pointer, so on the asserted targets a list has the same size and
    // offsets whatever it holds.
    T* data;
};

// The three lists run in parallel: entry i of roi, features and labels describes the same
// candidate, and a features entry may start out null. A job built by hand starts with cursor -1,
// and a null next ends the queue.
struct updatejob {
    int cursor;
    list<ot_recti> roi;
    list<vector*> features;
    list<int> labels;
    unsigned char* color_img;
    // One byte per pixel, width * height in all. A queued job may leave it null; it is filled in
    // once learning of the job starts.
    unsigned char* ecslbp_img;
    int width;
    int height;
    updatejob* next;
};

struct kcache {
    int32_t caller_words[2];
    int32_t maximum_size;
    int32_t current_size;
    int32_t slots;
    int* i2r;
    int* r2i;
    int* rsize;
    float* rdiag;
    float** rdata;
    // In a new cache rnext is qnext + 1 and rprev is qprev + 1, so index -1 is a real element.
    // rnext[-1] is the row queried last, or -1 while nothing is cached.
    int* rnext;
    int* rprev;
    int* qnext;
    int* qprev;
};

struct svm {
    kcache* kernel;
    int with_bias;
    double c_pos;
    double c_neg;
    int maxl;
    int s;
    int l;
    // Coefficients carry the sign of their label, and cmin and cmax bound them index by index.
    // With both costs at 1, a negative example has cmin -1 and a positive one has cmax 1.
    double* alpha;
    double* cmin;
    double* cmax;
    double* g;
    // Read gmin and gmax only while minmax_valid is set, as it is after svm_get_delta. The delta
    // is gmax - gmin, or 0 when that is not positive, and the bias is -(gmin + gmax) * 0.5.
    double gmin;
    double gmax;
    int imin;
    int imax;
    int minmax_valid;
};

typedef kem_err (*color_histogram_fn)(const uint8_t*, int, int, const ot_recti*, float*);
typedef kem_err (*integral_fn)(void*, const uint8_t*, int, int);
typedef kem_err (*ecslbp_fn)(const uint8_t*, int, int, uint8_t*);

struct detector {
    int num_samples;
    list<vector*> samples;
    list<int> labels;
    list<double> alphas;
    list<double> sv_coef;
    double bias;
    int use_bias;
    int finishing;
    double svm_c;
    double weight_neg;
    double weight_pos;
    double delta_max;
    int cache_mb;
    double tau;
    list<vector*> support_vectors;
    vector* ax_precomputed;
    double sv_threshold;
    unsigned char* ecslbp;
    int* integral;
    long long* integral_sqrd;
    float bvar;
    // The trailing underscore here and on svm_ keeps the member from hiding the record type of the
    // same name inside this struct.
    kcache* kcache_;
    svm* svm_;
    float* candidate;
    int num_jobs;
    updatejob* jobs;
    int format;
    color_histogram_fn get_color_histogram;
    integral_fn calc_integral;
    ecslbp_fn image2ecslbp;
};

// Offsets and sizes on the two x86 targets (the published figures: x86_64 / i686).
#if defined(__x86_64__) || defined(__i386__)
#if defined(__x86_64__)
#define KEM_DESCRIBED(a64, a32) (a64)
#else
// The second figure of each pair applies here: pointers take 4 bytes and a double inside a record
// is aligned to 4, so most of the padding seen on x86_64 disappears.
#define KEM_DESCRIBED(a64, a32) (a32)
#endif
static_assert(offsetof(vector, data) == KEM_DESCRIBED(8, 4), "vector data");
static_assert(sizeof(vector) == KEM_DESCRIBED(16, 12), "vector size");

static_assert(offsetof(list<int>, data) == KEM_DESCRIBED(8, 8), "list data");
static_assert(sizeof(list<int>) == KEM_DESCRIBED(16, 12), "list size");

static_assert(offsetof(updatejob, roi) == KEM_DESCRIBED(8, 4), "job roi");
static_assert(offsetof(updatejob, features) == KEM_DESCRIBED(24, 16), "job features");
static_assert(offsetof(updatejob, labels) == KEM_DESCRIBED(40, 28), "job labels");
static_assert(offsetof(updatejob, color_img) == KEM_DESCRIBED(56, 40), "job color_img");
static_assert(offsetof(updatejob, ecslbp_img) == KEM_DESCRIBED(64, 44), "job ecslbp_img");
static_assert(offsetof(updatejob, width) == KEM_DESCRIBED(72, 48), "job width");
static_assert(offsetof(updatejob, height) == KEM_DESCRIBED(76, 52), "job height");
static_assert(offsetof(updatejob, next) == KEM_DESCRIBED(80, 56), "job next");
static_assert(sizeof(updatejob) == KEM_DESCRIBED(88, 60), "job size");

static_assert(offsetof(kcache, maximum_size) == 8, "cache maximum_size");
static_assert(offsetof(kcache, current_size) == 12, "cache current_size");
static_assert(offsetof(kcache, slots) == 16, "cache slots");
static_assert(offsetof(kcache, i2r) == KEM_DESCRIBED(24, 20), "cache i2r");
static_assert(offsetof(kcache, rdata) == KEM_DESCRIBED(56, 36), "cache rdata");
static_assert(offsetof(kcache, qprev) == KEM_DESCRIBED(88, 52), "cache qprev");
// This size also matters at run time: a new cache reports it as its current_size, so a changed
// record shifts which rows fit a given budget.
static_assert(sizeof(kcache) == KEM_DESCRIBED(96, 56), "cache size");

static_assert(offsetof(svm, with_bias) == KEM_DESCRIBED(8, 4), "svm with_bias");
// On x86_64 with_bias ends at 12 and the double moves up to 16. On i686 it ends at 8 and the
// double follows at once.
static_assert(offsetof(svm, c_pos) == KEM_DESCRIBED(16, 8), "svm c_pos");
static_assert(offsetof(svm, maxl) == KEM_DESCRIBED(32, 24), "svm maxl");
static_assert(offsetof(svm, l) == KEM_DESCRIBED(40, 32), "svm l");
static_assert(offsetof(svm, alpha) == KEM_DESCRIBED(48, 36), "svm alpha");
static_assert(offsetof(svm, g) == KEM_DESCRIBED(72, 48), "svm g");
static_assert(offsetof(svm, gmin) == KEM_DESCRIBED(80, 52), "svm gmin");
static_assert(offsetof(svm, gmax) == KEM_DESCRIBED(88, 60), "svm gmax");
static_assert(offsetof(svm, imin) == KEM_DESCRIBED(96, 68), "svm imin");
static_assert(offsetof(svm, minmax_valid) == KEM_DESCRIBED(104, 76), "svm minmax_valid");
// The last int ends at 108 on x86_64 and is padded to 112 for the 8-byte alignment; on i686 it
// ends at exactly 80.
static_assert(sizeof(svm) == KEM_DESCRIBED(112, 80), "svm size");

static_assert(offsetof(detector, samples) == KEM_DESCRIBED(8, 4), "detector samples");
static_assert(offsetof(detector, bias) == KEM_DESCRIBED(72, 52), "detector bias");
static_assert(offsetof(detector, cache_mb) == KEM_DESCRIBED(120, 100), "detector cache_mb");
static_assert(offsetof(detector, support_vectors) == KEM_DESCRIBED(136, 112), "detector support_vectors");
static_assert(offsetof(detector, ax_precomputed) == KEM_DESCRIBED(152, 124), "detector ax_precomputed");
static_assert(offsetof(detector, bvar) == KEM_DESCRIBED(192, 148), "detector bvar");
static_assert(offsetof(detector, kcache_) == KEM_DESCRIBED(200, 152), "detector kcache");
static_assert(offsetof(detector, jobs) == KEM_DESCRIBED(232, 168), "detector jobs");
static_assert(offsetof(detector, format) == KEM_DESCRIBED(240, 172), "detector format");
static_assert(offsetof(detector, image2ecslbp) == KEM_DESCRIBED(264, 184), "detector image2ecslbp");
static_assert(sizeof(detector) == KEM_DESCRIBED(272, 188), "detector size");
#undef KEM_DESCRIBED
#endif

}  // namespace described

#endif
