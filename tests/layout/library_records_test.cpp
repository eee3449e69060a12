// The library's own declarations of the records against the published layout
// (described_records.h): every field at its offset, every record of its size.
#include <gtest/gtest.h>

#include <cstddef>

#include "described_records.h"
#include "detector/detector_record.h"
#include "svm/kcache.h"
#include "svm/svm.h"
#include "svm/svm_vector.h"

namespace {

// One row of the comparison: the same offset or size taken from the library's record and from the
// described one. Both numbers are compile-time constants, so no record is ever built for the
// check.
struct Field {
    const char* name;
    size_t library;
    size_t described;
};

// The two field names are separate arguments because they can differ: the library's kcache and svm
// are kcache_ and svm_ in the described detector. The label is glued from the library's side, so
// the first row reads "svm_vector_t.size". Type arguments must hold no comma outside parentheses,
// or the preprocessor would split them; Vector<int> is fine.
#define KEM_FIELD(lib, desc, lf, df) {#lib "." #lf, offsetof(lib, lf), offsetof(described::desc, df)}
// Equal offsets alone would not show a field added after the last one or different padding at the
// end, so each record also gets a size row. Its label starts with "sizeof" to tell it apart from a
// field row in a failure message.
#define KEM_SIZE(lib, desc) {"sizeof " #lib, sizeof(lib), sizeof(described::desc)}

// A field added to a record needs a row here as well as a member in the described struct, since
// nothing links the two lists. Rows compare positions and sizes, not types, so the types have to
// be matched by hand when either side changes. Vector<int> stands for the other element types, as
// the described list holds its elements through a pointer.
const Field kFields[] = {
    KEM_FIELD(svm_vector_t, vector, size, size),
    KEM_FIELD(svm_vector_t, vector, data, data),
    KEM_SIZE(svm_vector_t, vector),

    KEM_FIELD(ot15_vector::Vector<int>, list<int>, size, size),
    KEM_FIELD(ot15_vector::Vector<int>, list<int>, capacity, capacity),
    KEM_FIELD(ot15_vector::Vector<int>, list<int>, data, data),
    KEM_SIZE(ot15_vector::Vector<int>, list<int>),

    KEM_FIELD(sod_updatejob_t, updatejob, cursor, cursor),
    KEM_FIELD(sod_updatejob_t, updatejob, roi, roi),
    KEM_FIELD(sod_updatejob_t, updatejob, features, features),
    KEM_FIELD(sod_updatejob_t, updatejob, labels, labels),
    KEM_FIELD(sod_updatejob_t, updatejob, color_img, color_img),
    KEM_FIELD(sod_updatejob_t, updatejob, ecslbp_img, ecslbp_img),
    KEM_FIELD(sod_updatejob_t, updatejob, width, width),
    KEM_FIELD(sod_updatejob_t, updatejob, height, height),
    KEM_FIELD(sod_updatejob_t, updatejob, next, next),
    KEM_SIZE(sod_updatejob_t, updatejob),

    KEM_FIELD(svm_kcache_t, kcache, caller_words, caller_words),
    KEM_FIELD(svm_kcache_t, kcache, maximum_size, maximum_size),
    KEM_FIELD(svm_kcache_t, kcache, current_size, current_size),
    KEM_FIELD(svm_kcache_t, kcache, slots, slots),
    KEM_FIELD(svm_kcache_t, kcache, i2r, i2r),
    KEM_FIELD(svm_kcache_t, kcache, r2i, r2i),
    KEM_FIELD(svm_kcache_t, kcache, rsize, rsize),
    KEM_FIELD(svm_kcache_t, kcache, rdiag, rdiag),
    KEM_FIELD(svm_kcache_t, kcache, rdata, rdata),
    KEM_FIELD(svm_kcache_t, kcache, rnext, rnext),
    KEM_FIELD(svm_kcache_t, kcache, rprev, rprev),
    KEM_FIELD(svm_kcache_t, kcache, qnext, qnext),
    KEM_FIELD(svm_kcache_t, kcache, qprev, qprev),
    KEM_SIZE(svm_kcache_t, kcache),

    KEM_FIELD(svm_t, svm, kernel, kernel),
    KEM_FIELD(svm_t, svm, with_bias, with_bias),
    KEM_FIELD(svm_t, svm, c_pos, c_pos),
    KEM_FIELD(svm_t, svm, c_neg, c_neg),
    KEM_FIELD(svm_t, svm, maxl, maxl),
    KEM_FIELD(svm_t, svm, s, s),
    KEM_FIELD(svm_t, svm, l, l),
    KEM_FIELD(svm_t, svm, alpha, alpha),
    KEM_FIELD(svm_t, svm, cmin, cmin),
    KEM_FIELD(svm_t, svm, cmax, cmax),
    KEM_FIELD(svm_t, svm, g, g),
    KEM_FIELD(svm_t, svm, gmin, gmin),
    KEM_FIELD(svm_t, svm, gmax, gmax),
    KEM_FIELD(svm_t, svm, imin, imin),
    KEM_FIELD(svm_t, svm, imax, imax),
    KEM_FIELD(svm_t, svm, minmax_valid, minmax_valid),
    KEM_SIZE(svm_t, svm),

    KEM_FIELD(svm_online_detector, detector, num_samples, num_samples),
    KEM_FIELD(svm_online_detector, detector, samples, samples),
    KEM_FIELD(svm_online_detector, detector, labels, labels),
    KEM_FIELD(svm_online_detector, detector, alphas, alphas),
    KEM_FIELD(svm_online_detector, detector, sv_coef, sv_coef),
    KEM_FIELD(svm_online_detector, detector, bias, bias),
    KEM_FIELD(svm_online_detector, detector, use_bias, use_bias),
    KEM_FIELD(svm_online_detector, detector, finishing, finishing),
    KEM_FIELD(svm_online_detector, detector, svm_c, svm_c),
    KEM_FIELD(svm_online_detector, detector, weight_neg, weight_neg),
    KEM_FIELD(svm_online_detector, detector, weight_pos, weight_pos),
    KEM_FIELD(svm_online_detector, detector, delta_max, delta_max),
    KEM_FIELD(svm_online_detector, detector, cache_mb, cache_mb),
    KEM_FIELD(svm_online_detector, detector, tau, tau),
    KEM_FIELD(svm_online_detector, detector, support_vectors, support_vectors),
    KEM_FIELD(svm_online_detector, detector, ax_precomputed, ax_precomputed),
    KEM_FIELD(svm_online_detector, detector, sv_threshold, sv_threshold),
    KEM_FIELD(svm_online_detector, detector, ecslbp, ecslbp),
    KEM_FIELD(svm_online_detector, detector, integral, integral),
    KEM_FIELD(svm_online_detector, detector, integral_sqrd, integral_sqrd),
    KEM_FIELD(svm_online_detector, detector, bvar, bvar),
    KEM_FIELD(svm_online_detector, detector, kcache, kcache_),
    KEM_FIELD(svm_online_detector, detector, svm, svm_),
    KEM_FIELD(svm_online_detector, detector, candidate, candidate),
    KEM_FIELD(svm_online_detector, detector, num_jobs, num_jobs),
    KEM_FIELD(svm_online_detector, detector, jobs, jobs),
    KEM_FIELD(svm_online_detector, detector, format, format),
    KEM_FIELD(svm_online_detector, detector, get_color_histogram, get_color_histogram),
    KEM_FIELD(svm_online_detector, detector, calc_integral, calc_integral),
    KEM_FIELD(svm_online_detector, detector, image2ecslbp, image2ecslbp),
    KEM_SIZE(svm_online_detector, detector),
};

#undef KEM_FIELD
#undef KEM_SIZE

}  // namespace

// On x86 the static assertions in the header tie the described records to fixed numbers, and this
// test ties the library's records to the described ones, so together they hold the library to
// those numbers. On other targets the assertions are not compiled, and this test still checks that
// the two sets of declarations agree with each other.
TEST(RecordLayout, LibraryRecordsAreThePublishedOnes) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch. One field that grows usually
    // moves those behind it, so the first name reported for a record is the place to start
    // looking.
    for (const Field& f : kFields) EXPECT_EQ(f.library, f.described) << f.name;
}
