// Fast paths against their portable references on random inputs: every
// result must be the same bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "detector/detector_record.h"
#include "kem/kem_detector.h"
#include "support/cpu.h"
#include "svm/kcache.h"

namespace {

// Levels are compared as ordered values, so a machine at a higher level also runs the variants of
// the lower ones.
bool have(kem::cpu_level_t level) { return kem::cpu_detected_level() >= level; }

// Compares storage, not values: +0.0 and -0.0 count as different, and a NaN equals another only if
// its payload matches too. n is a count of elements; the byte length is worked out here.
template <typename T>
bool same_bits(const T* a, const T* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(T)) == 0;
}

}  // namespace

namespace {

// The fast dot-product paths this machine can run (none of a kind: nullptr).
struct dot4_path {
    // Printed in failure messages, to tell which path went wrong.
    const char* name;
    // Null where the path is not meant for doubles, so a caller tests it before the call.
    void (*doubles)(const double*, const double* const[4], int, double[4]);
    // Set in each entry of the list below, so it is called without a null test. The four results
    // are doubles although the inputs are floats.
    void (*floats)(const float*, const float* const[4], int, double[4]);
};

// Builds the list at run time, since the preprocessor settles which functions exist but not which
// of them this processor can execute.
std::vector<dot4_path> dot4_paths() {
    std::vector<dot4_path> paths;
#if defined(KEM_CPU_X86)
    // The same name appears twice because it is overloaded: the type of each field picks the
    // double or the float version.
    if (have(kem::cpu_level_avx2)) paths.push_back({"AVX2", kem::svm_dot4_avx2, kem::svm_dot4_avx2});
    // A fused multiply-add skips the rounding of the product. For floats that changes nothing: two
    // 24-bit significands give at most 48 bits, which a double's 53 hold exactly. For general
    // doubles the product would need rounding and the bits could differ, so the double slot stays
    // null.
    if (have(kem::cpu_level_avx2) && kem::svm_dot4_has_fma()) paths.push_back({"FMA", nullptr, kem::svm_dot4_fma});
#elif defined(__aarch64__)
    if (have(kem::cpu_level_neon)) paths.push_back({"NEON", kem::svm_dot4_neon, kem::svm_dot4_neon});
#endif
    // May be empty, and the loops over it then compare nothing; the tests still pass on such a
    // machine.
    return paths;
}

}  // namespace

// Two rounds against svm_dot4_c: small float-valued numbers over many lengths and starts, then
// wide-ranging doubles at one length. Paths without a double version are passed over in both.
TEST(SvmDot4, SimdMatchesPortableForEveryLengthAndOffset) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    // Room for the longest read: length 1011 from offset 3 ends at 1014, and the second vector of
    // b, starting at 1020 + 6, ends at 2037, before the third one begins at 2041.
    std::vector<double> a(1020), b(4 * 1020);
    for (double& x : a) x = u(rng);  // float-valued, like the feature vectors
    for (double& x : b) x = u(rng);
    for (const dot4_path& path : dot4_paths()) {
        if (!path.doubles) continue;
        // The lengths sit around multiples of eight: 0 does no work, 7 is all tail, 8, 16 and 1008
        // leave no tail, and 9, 17 and 1011 leave one of 1, 1 and 3 values.
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 1007, 1008, 1011}) {
            for (int off : {0, 1, 3}) {
                // The four starts move differently, by off, by twice off, by a fixed odd element
                // and not at all, so a path cannot rely on its inputs sharing an alignment.
                const double* bs[4] = {b.data() + off, b.data() + 1020 + 2 * off, b.data() + 2040 + 1, b.data() + 3060};
                double want[4], got[4];
                kem::svm_dot4_c(a.data() + off, bs, n, want);
                path.doubles(a.data() + off, bs, n, got);
                EXPECT_TRUE(same_bits(want, got, 4)) << path.name << " n " << n << " offset " << off;
            }
        }
    }
    // Large magnitudes and cancellation make a changed summation order visible.
    std::uniform_real_distribution<double> wide(-1e12, 1e12);
    // Unlike the float-valued inputs above, these use the full precision of a double, so products
    // get rounded too. With a up to 1e12 and b up to 1e3, terms reach 1e15, where neighbouring
    // doubles are 0.125 apart and each addition can lose low bits.
    for (double& x : a) x = wide(rng);
    for (double& x : b) x = wide(rng) * 1e-9;
    for (const dot4_path& path : dot4_paths()) {
        if (!path.doubles) continue;
        const double* bs[4] = {b.data(), b.data() + 1020, b.data() + 2040, b.data() + 3060};
        double want[4], got[4];
        kem::svm_dot4_c(a.data(), bs, 1008, want);
        path.doubles(a.data(), bs, 1008, got);
        EXPECT_TRUE(same_bits(want, got, 4)) << path.name;
    }
}

// Eight at once (AVX-512 where the machine has it, else two fours): each the
// portable single product, over tails of every length and unaligned starts.
TEST(SvmDot8, MatchesPortableForEveryLengthAndOffset) {
    // The reference is built from two portable calls of four. The dispatched function is compared
    // first, then the AVX-512 one directly where the processor has it, so it is checked whichever
    // way svm_dot8 chooses.
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::uniform_real_distribution<double> wide(-1e12, 1e12);
    // Range 0 draws small float-valued numbers and range 1 wide doubles whose products are
    // rounded; both go through the same lengths and offsets.
    for (int range = 0; range < 2; ++range) {
        std::vector<double> a(1020), b(8 * 1020);
        for (double& x : a) x = range ? wide(rng) : u(rng);
        for (double& x : b) x = range ? wide(rng) * 1e-9 : u(rng);
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 1007, 1008, 1011}) {
            for (int off : {0, 1, 3}) {
                const double* bs[8];
                // Vectors 0, 3 and 6 start at off, vectors 1, 5 and 7 one element in, and 2 and 4
                // at the start of their block. The furthest read, vector 7 at length 1011, ends at
                // 7140 + 1 + 1011 = 8152 of 8160 elements.
                for (int k = 0; k < 8; ++k) bs[k] = b.data() + 1020 * k + (k % 3 == 0 ? off : k % 2);
                double want[8], got[8];
                kem::svm_dot4_c(a.data() + off, bs, n, want);
                // The second call takes pointers 4 to 7 and writes results 4 to 7, so want lines
                // up with the order svm_dot8 uses.
                kem::svm_dot4_c(a.data() + off, bs + 4, n, want + 4);
                kem::svm_dot8(a.data() + off, bs, n, got);
                EXPECT_TRUE(same_bits(want, got, 8)) << "dispatched, n " << n << " offset " << off;
#if defined(KEM_CPU_X86)
                if (kem::svm_dot8_has_avx512()) {
                    kem::svm_dot8_avx512(a.data() + off, bs, n, got);
                    EXPECT_TRUE(same_bits(want, got, 8)) << "AVX-512, n " << n << " offset " << off;
                }
#endif
            }
        }
    }
}

// Float vectors: the SIMD paths, the portable one and the double path over the
// same values widened all give the same bits (every product of two floats is
// exact in double, and the order of the sums is the same).
TEST(SvmDot4, FloatsMatchTheirWidenedDoublesOnEveryPath) {
    // One reference, the portable double version on widened copies, serves the portable float
    // version and then each listed path. A failure of the first comparison points at the float
    // arithmetic itself, not at the SIMD code.
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::uniform_real_distribution<float> wide(-1e12f, 1e12f);
    for (int range = 0; range < 2; ++range) {
        std::vector<float> a(1020), b(4 * 1020);
        for (float& x : a) x = range ? wide(rng) : u(rng);
        for (float& x : b) x = range ? wide(rng) * 1e-9f : u(rng);
        // Float to double conversion is exact, so ad and bd hold the very same numbers as a and b.
        const std::vector<double> ad(a.begin(), a.end()), bd(b.begin(), b.end());
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 1007, 1008, 1011}) {
            for (int off : {0, 1, 3}) {
                // Starts are kept as element indices, not pointers, so that the float and the
                // double arrays are entered at the same values; 2041 is the third block plus one.
                const size_t o[4] = {static_cast<size_t>(off), 1020 + 2 * static_cast<size_t>(off), 2041, 3060};
                const float* bs[4] = {b.data() + o[0], b.data() + o[1], b.data() + o[2], b.data() + o[3]};
                const double* bds[4] = {bd.data() + o[0], bd.data() + o[1], bd.data() + o[2], bd.data() + o[3]};
                double want[4], got[4];
                kem::svm_dot4_c(ad.data() + off, bds, n, want);
                kem::svm_dot4_c(a.data() + off, bs, n, got);
                EXPECT_TRUE(same_bits(want, got, 4)) << "portable, n " << n << " offset " << off;
                for (const dot4_path& path : dot4_paths()) {
                    // This covers the FMA path as well, which has no double version and is
                    // therefore skipped by the double test.
                    path.floats(a.data() + off, bs, n, got);
                    EXPECT_TRUE(same_bits(want, got, 4)) << path.name << ", n " << n << " offset " << off;
                }
            }
        }
    }
}

namespace {

// calc_sod_feature as the slot walks define it: clear, add cell by cell, divide.
void feature_by_walks(const svm_online_detector* sod, const uint8_t* img, int width, int height,
                      const uint8_t* codes, const ot_recti& win, float* out) {
    // Integer thirds: a window 31 wide gives cells of 10, and three of them span 30 columns, so
    // the last column is in no cell. A faster version must drop the same remainder to match.
    const int cw = win.width / 3, ch = win.height / 3;
    // The cells add into their blocks, so the vector has to start at zero; stale values would be
    // counted in.
    std::memset(out, 0, FEATUREVECTOR_SIZE * sizeof(float));
    for (int gj = 0; gj < NXGRID; ++gj)
        for (int gi = 0; gi < NXGRID; ++gi) {
            const ot_recti cell = {win.x + gi * cw, win.y + gj * ch, cw, ch};
            // Blocks follow one another in row order of the cells, each with its colour bins first
            // and its texture bins from CHISTO_SIZE on.
            float* block = out + (gj * NXGRID + gi) * (CHISTO_SIZE + TEXTUREHISTO_SIZE);
            sod->get_color_histogram(img, width, height, &cell, block);
            get_ecslbp_histogram(codes, width, height, &cell, block + CHISTO_SIZE);
        }
    // One divisor serves the whole vector because the cells are equal in size: a 31 by 20 window
    // has cells of 10 by 6 and divides by 120. The window must be at least 3 by 3, or a cell has
    // no pixels and this is zero.
    const float divisor = static_cast<float>(2 * cw * ch);
    for (int i = 0; i < FEATUREVECTOR_SIZE; ++i) out[i] /= divisor;
}

}  // namespace

// Random windows on both pixel formats, each computed by the plain walks and by feature_by_counts,
// and compared as bits. A refusal by feature_by_counts also fails the test, so it cannot pass by
// falling back.
TEST(FeatureByCounts, SameFloatsAsTheHistogramWalks) {
    std::mt19937 rng(5);
    // Format 1 is NV12 and 2 is YUY2, as the choice of histogram function below shows.
    for (int format : {1, 2}) {
        for (int size : {0, 1}) {
            // The second size is 162 by 98 for NV12 and 161 by 97 for YUY2, so odd dimensions are
            // tried with the packed format alone.
            const int width = size ? 161 + (format == 1 ? 1 : 0) : 64, height = size ? 97 + (format == 1 ? 1 : 0) : 48;
            std::vector<uint8_t> img(static_cast<size_t>(width) * height * 2), codes(static_cast<size_t>(width) * height);
            // Few distinct values: long runs of one bin, as flat image areas give.
            for (auto& b : img) b = static_cast<uint8_t>((rng() % 4) * 60 + rng() % 3);
            // About two thirds of the codes are 0 and the rest spread below 64, giving one crowded
            // bin and many thin ones.
            for (auto& c : codes) c = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 64 : 0);
            svm_online_detector sod;
            // The record is zeroed by hand and given just its colour slot; this slot is what
            // selects the pixel format for both computations.
            std::memset(&sod, 0, sizeof sod);
            sod.get_color_histogram = format == 1 ? get_color_histogram_nv12 : get_color_histogram_yuy2;
            for (int trial = 0; trial < 300; ++trial) {
                ot_recti win;
                // Width runs from 3 to the image's width minus 1, which keeps each cell at least
                // one pixel wide. The position is drawn after the size, from what room is left, so
                // the window stays inside the image.
                win.width = 3 + static_cast<int>(rng() % (width - 3));
                win.height = 3 + static_cast<int>(rng() % (height - 3));
                win.x = static_cast<int>(rng() % (width - win.width + 1));
                win.y = static_cast<int>(rng() % (height - win.height + 1));
                // Replaces the drawn window after the draws are made, so the random sequence runs
                // on as in other trials. At width 64 it covers columns 33 to 63, starting on an
                // odd column.
                if (trial == 0) win = {width - 31, height - 20, 31, 20};  // odd width at the right edge
                float want[FEATUREVECTOR_SIZE], got[FEATUREVECTOR_SIZE];
                feature_by_walks(&sod, img.data(), width, height, codes.data(), win, want);
                ASSERT_TRUE(kem_detector::feature_by_counts(&sod, img.data(), width, height, codes.data(), &win, got));
                ASSERT_TRUE(same_bits(want, got, FEATUREVECTOR_SIZE))
                    << "format " << format << " window " << win.x << "," << win.y << " " << win.width << "x"
                    << win.height;
            }
        }
    }
}

// A colour function that is neither of the two known ones must make feature_by_counts return
// false, which tells the caller to run the walks through the slot. The output is not looked at, as
// nothing promises its contents then.
TEST(FeatureByCounts, OtherColourSlotTakesTheWalks) {
    svm_online_detector sod;
    std::memset(&sod, 0, sizeof sod);
    // A lambda without captures converts to the plain function pointer the slot holds.
    sod.get_color_histogram = [](const uint8_t*, int, int, const ot_recti*, float*) -> kem_err { return kem_success; };
    std::vector<uint8_t> img(64 * 48 * 2), codes(64 * 48);
    const ot_recti win = {0, 0, 30, 30};
    float out[FEATUREVECTOR_SIZE];
    EXPECT_FALSE(kem_detector::feature_by_counts(&sod, img.data(), 64, 48, codes.data(), &win, out));
}

// ---------------------------------------------------------------------------
// Colour tracker kernels.

#include <cmath>

#include "kem/kem_tracker.h"
#include "tracker/histogram.h"

namespace {

// Sparse histograms like the tracker's: most groups of eight bins empty, a few
// NaN, negative-zero and tiny (subnormal product) entries.
void sparse_histogram(std::mt19937& rng, float* bins, int filled) {
    std::fill(bins, bins + 4096, 0.0f);
    std::uniform_real_distribution<float> u(0.0f, 0.02f);
    // Indices can repeat, so filled is an upper limit on the bins set. Even 4096 draws leave
    // roughly a third of the bins empty.
    for (int k = 0; k < filled; ++k) bins[rng() % 4096] = u(rng);
    // Negative zero compares equal to zero but has its sign bit set, so a group test made on raw
    // bits would see this bin as occupied while one made on values would not.
    bins[rng() % 4096] = -0.0f;
    bins[rng() % 4096] = 1e-30f;
}

struct bhattacharyya_variant {
    const char* name;
    // To be checked with have() before fn is called: the list holds what the build contains, not
    // what the processor can run.
    kem::cpu_level_t level;
    float (*fn)(const float*, const float*);
};

std::vector<bhattacharyya_variant> bhattacharyya_variants() {
    return {
#if defined(KEM_CPU_X86)
        {"sse2", kem::cpu_level_sse2, kem::tracker::bhattacharyya_sse2},
        {"avx2", kem::cpu_level_avx2, kem::tracker::bhattacharyya_avx2},
#elif defined(__aarch64__)
        {"neon", kem::cpu_level_neon, kem::tracker::bhattacharyya_neon},
#endif
    };
}

}  // namespace

// Sweeps the fill from a handful of bins to nearly whole histograms, so that groups are skipped
// often in some trials and rarely in others.
TEST(Bhattacharyya, EveryLevelGivesThePortableBits) {
    std::mt19937 rng(3);
    histogram_t p, q;
    for (int trial = 0; trial < 200; ++trial) {
        // Trial 1 makes 4 draws and trial 199 makes 598, while each seventh trial makes 4096. The
        // other histogram is dense each fifth trial, so dense meets sparse and, at trials 0 and 35
        // for example, dense meets dense.
        sparse_histogram(rng, p.bins, trial % 7 == 0 ? 4096 : 1 + trial * 3);
        sparse_histogram(rng, q.bins, trial % 5 == 0 ? 4096 : 1 + trial * 2);
        // Trial 50 is one where q is dense, which makes a non-zero partner for this NaN likely.
        // The next trial's fill clears it again.
        if (trial == 50) p.bins[17] = std::nanf("");
        const float want = kem::tracker::bhattacharyya_c(p.bins, q.bins);
        for (const auto& v : bhattacharyya_variants()) {
            if (!have(v.level)) continue;
            const float got = v.fn(p.bins, q.bins);
            ASSERT_TRUE(same_bits(&want, &got, 1)) << v.name << " " << trial;
        }
    }
}

// Skipping is harmless because a skipped bin would add +0.0 to a lane that starts at +0.0 and
// receives no negative terms, which leaves its bits as they were. The test sums without skipping
// to confirm that.
TEST(Bhattacharyya, SkippedGroupsChangeNothing) {
    // The sum over all bins, group by group, without skipping.
    std::mt19937 rng(9);
    histogram_t p, q;
    for (int trial = 0; trial < 50; ++trial) {
        sparse_histogram(rng, p.bins, 40 + trial);
        sparse_histogram(rng, q.bins, 4096);
        float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4096; ++i) {
            const float a = p.bins[i], b = q.bins[i];
            // Bin i goes to lane i % 8, as in an eight-wide vector. If either side is zero,
            // negative zero included, the term is exactly 0.0f.
            lane[i % 8] += (a != 0.0f && b != 0.0f) ? std::sqrt(a * b) : 0.0f;
        }
        // Float addition depends on grouping, so the lanes are folded in one fixed order: upper
        // half onto lower half, then neighbours, then the two pairs. Any other order could change
        // the last bits.
        const float want = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
        const float got = kem::tracker::bhattacharyya_c(p.bins, q.bins);
        ASSERT_TRUE(same_bits(&want, &got, 1)) << trial;
    }
}

// Rebuilds the kernel from its formula, pixel by pixel, for even, odd and very small boxes, and
// compares both the map and its sum as bits.
TEST(MakeKernel, SameMapAndSumAsThePlainProfile) {
    for (int w : {2, 3, 4, 7, 40, 41, 48, 513, 600}) {
        for (int h : {2, 5, 40, 43}) {
            // Starts without a map; make_kernel provides one, which is released at the end of each
            // round.
            kernel_t k = {nullptr, 0.0f, -1, -1};
            const ot_recti bb = {0, 0, w, h};
            ASSERT_EQ(make_kernel(&bb, &k), kem_success);
            // Half sizes are rounded down and used as divisors below, which is why the smallest
            // box tried is 2 by 2: a side of 1 would give zero.
            const int hw = w / 2, hh = h / 2;
            std::vector<float> want(static_cast<size_t>(w) * h);
            float sum = 0.0f;
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    const float dx = static_cast<float>(c - hw) / static_cast<float>(hw);
                    const float dy = static_cast<float>(r - hh) / static_cast<float>(hh);
                    const float d = dx * dx + dy * dy;
                    // Weight falls from 1 at the centre to 0 at the ellipse's edge. The first row
                    // and column lie at distance 1 or more and get 0: in a 2 by 2 box just the
                    // pixel at (1, 1) counts, with weight 1, so the sum is 1.
                    const float weight = d < 1.0f ? 1.0f - d : 0.0f;
                    want[static_cast<size_t>(r) * w + c] = weight;
                    // Added in row order in single precision; another order could round to a
                    // different sum.
                    sum += weight;
                }
            EXPECT_TRUE(same_bits(want.data(), k.map, want.size())) << w << "x" << h;
            EXPECT_TRUE(same_bits(&sum, &k.sum, 1)) << w << "x" << h;
            kem_free(k.map);
        }
    }
}

namespace {

// One mean-shift step written out plainly: every pixel's weight computed anew.
void plain_shift(const uint8_t* img, int width, int height, const ot_recti& bb, const kernel_t& k,
                 const histogram_t& model, const histogram_t& cand, bool nv12, float* dx, float* dy) {
    const int hw = bb.width / 2, hh = bb.height / 2;
    float s = 0, mx = 0, my = 0;
    for (int r = 0; r < bb.height; ++r)
        for (int c = 0; c < bb.width; ++c) {
            // The kernel acts here as a mask: a pixel of weight zero is left out, but the size of
            // a non-zero weight does not enter the sums.
            if (k.map[r * bb.width + c] == 0.0f) continue;
            unsigned bin;
            if (nv12) {
                // Chroma follows the full luma plane, one row per two image rows, with U at the
                // even column and V after it. In a 96 by 64 image, the pixel at column 5, row 3
                // finds its pair at 6144 + 96 + 4.
                const uint8_t* uv = img + width * height + ((bb.y + r) / 2) * width + ((bb.x + c) & ~1);
                bin = kem::tracker::colour_bin(img[(bb.y + r) * width + bb.x + c], uv[0], uv[1]);
            } else {
                // Four bytes Y U Y V serve two pixels: an even c takes its luma from g[0], an odd
                // one from g[2], and both share g[1] and g[3]. Groups are counted from the box's
                // left edge rounded down to an even column.
                const uint8_t* g = img + (bb.y + r) * 2 * width + 2 * (bb.x & ~1) + 4 * (c >> 1);
                bin = kem::tracker::colour_bin(g[(c & 1) * 2], g[1], g[3]);
            }
            const float cu = cand.bins[bin];
            // Avoids dividing by an empty candidate bin. If no pixel contributes, s stays zero and
            // both shifts come out as 0.
            if (cu == 0.0f) continue;
            const float g = std::sqrt(model.bins[bin] / cu);
            s += g;
            // Offsets are measured from the box's centre, so the quotient by s is a shift of that
            // centre in pixels.
            mx += static_cast<float>(c - hw) * g;
            my += static_cast<float>(r - hh) * g;
        }
    *dx = s != 0.0f ? mx / s : 0.0f;
    *dy = s != 0.0f ? my / s : 0.0f;
}

}  // namespace

// Compares find_next_location, for both formats, with a version that recomputes the weight at each
// pixel. The bits can match only if the additions happen in the same pixel order.
TEST(MeanShiftStep, WeightPerBinGivesThePlainSums) {
    std::mt19937 rng(21);
    const int width = 96, height = 64;
    std::vector<uint8_t> img(static_cast<size_t>(width) * height * 2);
    for (auto& b : img) b = static_cast<uint8_t>((rng() % 5) * 50 + rng() % 20);
    for (bool nv12 : {true, false}) {
        for (int trial = 0; trial < 60; ++trial) {
            // The ranges keep the box inside the image: at most 39 + 53 = 92 of 96 columns and 19
            // + 43 = 62 of 64 rows. Values in braces are evaluated left to right, so the draws
            // come in a fixed order.
            ot_recti bb = {static_cast<int>(rng() % 40), static_cast<int>(rng() % 20), 4 + static_cast<int>(rng() % 50),
                           4 + static_cast<int>(rng() % 40)};
            kernel_t k = {nullptr, 0.0f, -1, -1};
            histogram_t model, cand;
            // Same size as the box being moved, at another place, so that one kernel fits both
            // histograms.
            const ot_recti mb = {static_cast<int>(rng() % 40), static_cast<int>(rng() % 20), bb.width, bb.height};
            auto build = nv12 ? make_histogram_i_nv12 : make_histogram_i_yuy2;
            // The histograms have to be built first: this is where k gets the map that plain_shift
            // reads later.
            ASSERT_EQ(build(img.data(), width, height, &mb, &k, &model), kem_success);
            ASSERT_EQ(build(img.data(), width, height, &bb, &k, &cand), kem_success);
            float dx, dy, want_dx, want_dy;
            auto step = nv12 ? find_next_location_nv12 : find_next_location_yuy2;
            ASSERT_EQ(step(img.data(), width, height, &bb, &k, &model, &cand, &dx, &dy), kem_success);
            plain_shift(img.data(), width, height, bb, k, model, cand, nv12, &want_dx, &want_dy);
            EXPECT_TRUE(same_bits(&want_dx, &dx, 1) && same_bits(&want_dy, &dy, 1)) << trial;
            kem_free(k.map);
        }
    }
}

namespace {

// The downscalers as plain per-byte loops.
void plain_resize_nv12(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh) {
    // Source pixels per output pixel in 1/1024ths, rounded down: 640 to 324 gives 2022, about
    // 1.97. Rounding down keeps the last index below the source size.
    const int32_t step_x = (sw * 1024) / dw, step_y = (sh * 1024) / dh;
    for (int r = 0; r < dh; ++r)
        for (int c = 0; c < dw; ++c)
            dst[r * dw + c] = src[((static_cast<uint32_t>(r) * step_y) >> 10) * sw + ((static_cast<uint32_t>(c) * step_x) >> 10)];
    for (int k = 0; k < (dh + 1) / 2; ++k)
        for (int p = 0; p < (dw + 1) / 2; ++p) {
            uint32_t sp = (static_cast<uint32_t>(p) * step_x) >> 10;
            // Holds the pair index at the last pair of the row. For a source 66 wide an index of
            // 33 becomes 32, whose bytes are columns 64 and 65; for 13 it stays at 6, a pair with
            // room for U alone.
            if (2 * sp + 1 >= static_cast<uint32_t>(sw)) sp = (sw - 1) / 2;
            const uint8_t* s = src + sw * sh + ((static_cast<uint32_t>(k) * step_y) >> 10) * sw + 2 * sp;
            dst[dw * dh + k * dw + 2 * p] = s[0];
            // With dw 7 the last pair writes column 6 and stops, since column 7 would be the next
            // row. When the source pair is cut instead, s[1] would belong to the next row, so the
            // V of the pair before is used, or 128 if there is none.
            if (2 * p + 1 < dw)  // the half pair of an odd row takes the V before it
                dst[dw * dh + k * dw + 2 * p + 1] = 2 * sp + 1 < static_cast<uint32_t>(sw) ? s[1] : sp > 0 ? s[-1] : 128;
        }
}

void plain_resize_yuy2(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh) {
    const int32_t step_x = (sw * 1024) / dw, step_y = (sh * 1024) / dh;
    for (int r = 0; r < dh; ++r)
        for (int k = 0; k < (dw + 1) / 2; ++k) {
            // Shifting by 11 instead of 10 halves the source column to a group index: 640 to 324
            // with k 100 gives 200 * 2022 >> 11 = 197, the group of columns 394 and 395.
            const uint32_t g = (static_cast<uint32_t>(2 * k) * step_x) >> 11;
            const uint8_t* s = src + ((static_cast<uint32_t>(r) * step_y) >> 10) * 2 * sw + 4 * g;
            // Stops at the end of either row. An output 7 wide has 14 bytes, so its last group
            // gets two. Output bytes with no source byte are left untouched, and the test's zeroed
            // buffers make that visible.
            for (uint32_t b = 0; b < 4 && 4 * g + b < 2u * sw && 4u * k + b < 2u * dw; ++b)
                dst[r * 2 * dw + 4 * k + b] = s[b];
        }
}

}  // namespace

// Every level (the shuffled runs from SSSE3 on) against the per-byte loops:
// steps below one pixel, near the two-pixel limit of a shuffled run, beyond it,
// odd widths on either side, rows wider than one block of the column tables.
TEST(Resize, EveryLevelGivesThePlainBytes) {
    std::mt19937 rng(4);
    // Each entry is output width, output height, source width, source height. The first has a step
    // of 2022, just under two pixels (2048), and the second 2184, just over.
    const int sizes[][4] = {{324, 240, 640, 480}, {300, 240, 640, 480}, {1100, 20, 1280, 40}, {7, 5, 13, 11},
                            {260, 196, 351, 287}, {640, 480, 320, 240}, {260, 144, 1280, 720}, {132, 96, 320, 240},
                            {173, 61, 352, 123}, {2100, 8, 4300, 16}, {33, 9, 66, 18}, {40, 30, 81, 60}};
    // The return value is kept so that the limit can be put back after the loop, which lowers it
    // for the whole process.
    const kem::cpu_level_t saved = kem::cpu_set_max_level(kem::cpu_detected_level());
    for (int level = kem::cpu_level_c; level <= kem::cpu_detected_level(); ++level) {
        // The resizers choose their path themselves, so each level is reached by capping it, not
        // by calling a variant by name.
        kem::cpu_set_max_level(static_cast<kem::cpu_level_t>(level));
        for (const auto& z : sizes) {
            const int dw = z[0], dh = z[1], sw = z[2], sh = z[3];
            std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 2);
            for (auto& b : src) b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> want(static_cast<size_t>(dw) * dh * 2, 0), got(want.size(), 0);
            plain_resize_nv12(want.data(), dw, dh, src.data(), sw, sh);
            ASSERT_EQ(resize_nv12(got.data(), dw, dh, src.data(), sw, sh), kem_success);
            // The whole buffer is compared, including the part past the NV12 frame that the plain
            // version leaves at zero, so stray writes there show up as well.
            EXPECT_EQ(want, got) << "nv12 " << dw << "x" << dh << " from " << sw << "x" << sh << " level " << level;
            std::fill(want.begin(), want.end(), 0);
            std::fill(got.begin(), got.end(), 0);
            plain_resize_yuy2(want.data(), dw, dh, src.data(), sw, sh);
            ASSERT_EQ(resize_yuy2(got.data(), dw, dh, src.data(), sw, sh), kem_success);
            EXPECT_EQ(want, got) << "yuy2 " << dw << "x" << dh << " from " << sw << "x" << sh << " level " << level;
        }
    }
    // Without this, later tests in the same process would run under whatever limit the loop set
    // last.
    kem::cpu_set_max_level(saved);
}

// ---------------------------------------------------------------------------
// Detector frame passes.

#include "detector/image_passes.h"

namespace {

// The integral pass fills a table of sums and one of squared sums, the latter 64 bits wide; the
// ecslbp pass writes one byte code per pixel.
struct frame_pass_variant {
    const char* name;
    kem::cpu_level_t level;
    void (*integral)(const uint8_t*, int, int, int, int*, long long*);
    void (*ecslbp)(const uint8_t*, int, int, int, uint8_t*);
};

std::vector<frame_pass_variant> frame_pass_variants() {
    return {
#if defined(KEM_CPU_X86)
        {"sse2", kem::cpu_level_sse2, kem_detector::integral_sse2, kem_detector::ecslbp_sse2},
        {"sse41", kem::cpu_level_sse41, kem_detector::integral_sse41, kem_detector::ecslbp_sse41},
        {"avx2", kem::cpu_level_avx2, kem_detector::integral_avx2, kem_detector::ecslbp_avx2},
#elif defined(KEM_CPU_ARM)
        {"neon", kem::cpu_level_neon, kem_detector::integral_neon, kem_detector::ecslbp_neon},
#endif
    };
}

}  // namespace

// Runs both passes at each level the machine has and compares with the portable output, over
// images narrower than a vector as well as wide ones with odd remainders.
TEST(FramePasses, SimdGivesThePortableBytes) {
    std::mt19937 rng(8);
    const int sizes[][2] = {{5, 5}, {13, 3}, {12, 4}, {17, 3}, {31, 5}, {64, 48}, {161, 97}, {324, 240}, {1283, 9}};
    for (const auto& z : sizes) {
        const int w = z[0], h = z[1];
        // Two bytes per pixel, enough for both values of step below.
        std::vector<uint8_t> img(static_cast<size_t>(w) * h * 2);
        // About a third of the bytes lie between 252 and 255, which pushes sums and squares
        // towards their upper range.
        for (auto& b : img) b = static_cast<uint8_t>(rng() % 3 == 0 ? 255 - rng() % 4 : rng());
        for (int step : {1, 2}) {
            // The tables have one more row and column than the image; the last entry holds the sum
            // over the whole image.
            const size_t n = static_cast<size_t>(w + 1) * (h + 1);
            std::vector<int> i_c(n, 0), i_s(n, 0);
            std::vector<long long> q_c(n, 0), q_s(n, 0);
            std::vector<uint8_t> e_c(static_cast<size_t>(w) * h, 0), e_s(e_c.size(), 0);
            kem_detector::integral_c(img.data(), step, w, h, i_c.data(), q_c.data());
            kem_detector::ecslbp_c(img.data(), step, w, h, e_c.data());
            for (const frame_pass_variant& v : frame_pass_variants()) {
                if (!have(v.level)) continue;
                // Cleared before each variant, so that output of the previous one cannot stand in
                // for something this one failed to write.
                std::fill(i_s.begin(), i_s.end(), 0);
                std::fill(q_s.begin(), q_s.end(), 0);
                std::fill(e_s.begin(), e_s.end(), 0);
                v.integral(img.data(), step, w, h, i_s.data(), q_s.data());
                v.ecslbp(img.data(), step, w, h, e_s.data());
                EXPECT_TRUE(i_c == i_s && q_c == q_s) << v.name << " integral " << w << "x" << h << " step " << step;
                EXPECT_EQ(e_c, e_s) << v.name << " codes " << w << "x" << h << " step " << step;
            }
        }
    }
}

// White rows whose sum of squares passes 2^32 (from 66052 pixels of 255 on)
// and rows just below: the vector passes carry the squares' row sums exactly.
TEST(FramePasses, IntegralOfWhiteRowsAtTheLimitOfThirtyTwoBits) {
    // One white pixel squared is 65025, so a row of 66048 sums to 4,294,771,200, just under 2^32 =
    // 4,294,967,296, and a row of 66096 to 4,297,892,400, just over.
    for (int w : {66048, 66096}) {
        const int h = 2;
        const std::vector<uint8_t> img(static_cast<size_t>(w) * h * 2, 255);
        const size_t n = static_cast<size_t>(w + 1) * (h + 1);
        std::vector<int> i_c(n, 0), i_s(n, 0);
        std::vector<long long> q_c(n, 0), q_s(n, 0);
        kem_detector::integral_c(img.data(), 1, w, h, i_c.data(), q_c.data());
        // Checks the portable version against a closed formula before it serves as the reference.
        // The factor 2LL is the two rows, and makes the product 64-bit.
        EXPECT_EQ(q_c[n - 1], 2LL * w * 255 * 255);
        for (const frame_pass_variant& v : frame_pass_variants()) {
            if (!have(v.level)) continue;
            v.integral(img.data(), 1, w, h, i_s.data(), q_s.data());
            EXPECT_TRUE(i_c == i_s && q_c == q_s) << v.name << " " << w;
        }
    }
}

#include "detector/scan_score.h"

// Window scores from bin counts: values and sums bit for bit, for vector
// lengths with and without an eight-value tail and counts up to 65535.
namespace {

struct score_variant {
    const char* name;
    kem::cpu_level_t level;
    // Takes the counts, their number, the divisor and the weights; writes the scaled values
    // through the last pointer and returns the score.
    double (*fn)(const uint16_t*, int, float, const double*, float*);
};

std::vector<score_variant> score_variants() {
    return {
#if defined(KEM_CPU_X86)
        {"sse2", kem::cpu_level_sse2, kem_detector::score_counts_sse2},
        {"avx2", kem::cpu_level_avx2, kem_detector::score_counts_avx2},
#elif defined(__aarch64__)
        {"neon", kem::cpu_level_neon, kem_detector::score_counts_neon},
#endif
    };
}

}  // namespace

// Both outputs are checked, the returned score and the float vector left behind, since either
// could differ alone.
TEST(ScanScore, SimdGivesThePortableBits) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> weight(-3.0, 3.0);
    // Lengths 4, 12 and 100 leave four values after the groups of eight; 8 and 1008 leave none.
    for (int n : {4, 8, 12, 100, 1008}) {
        for (float divisor : {2.0f, 338.0f, 1250.0f, 86700.0f}) {
            std::vector<uint16_t> counts(n);
            // A quarter of the counts are zero, and the rest split evenly between values below 300
            // and any 16-bit value. Counts above 32767 would turn negative if a path widened them
            // as signed.
            for (auto& c : counts) c = static_cast<uint16_t>(rng() % 4 == 0 ? 0 : (rng() % 2 ? rng() % 300 : rng()));
            std::vector<double> a(n);
            for (auto& v : a) v = weight(rng);
            std::vector<float> x_c(n), x_s(n);
            const double want = kem_detector::score_counts_c(counts.data(), n, divisor, a.data(), x_c.data());
            for (const score_variant& v : score_variants()) {
                if (!have(v.level)) continue;
                // Counts and divisors are not negative, so an entry the variant failed to write
                // stands out as -1.
                std::fill(x_s.begin(), x_s.end(), -1.0f);
                const double got = v.fn(counts.data(), n, divisor, a.data(), x_s.data());
                EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << v.name << " n " << n << " divisor " << divisor;
                EXPECT_EQ(std::memcmp(x_c.data(), x_s.data(), n * sizeof(float)), 0) << v.name << " n " << n;
            }
        }
    }
}
