// Online learning from the queued jobs, the model rebuilt from the SVM, and
// the detector's lifecycle.
#include <algorithm>
#include <cstring>

#include "detector_record.h"
#include "kem/kem_memory.h"
#include "support/report.h"

namespace {

// Budget units: starting a job, recomputing its code image, a requested finish step.
const int kStartCost = 1;
const int kCodeImageCost = 9;
const int kFinishCost = 1;
// Candidates from this index on are followed by reprocess steps.
const int kReprocessFrom = 10;
const double kRetentionDivisor = 1000.0;
// Safety bounds on the solver loops that run until a gap is small enough.
const int kMaxReprocessSteps = 100000;
const int kMaxFinishPasses = 100000;

// The values of src into dst, over the shorter of the two.
void copy_values(svm_vector_t* dst, const svm_vector_t* src) {
    const int n = dst->size < src->size ? dst->size : src->size;
    if (n > 0) std::memcpy(dst->data, src->data, static_cast<size_t>(n) * sizeof(double));
}

void destroy_vectors(ot15_vector::Vector<svm_vector_t*>* list) {
    for (int i = 0; i < list->size; ++i) svm_vector_destroy((*list)[i]);
    list->clear();
}

// Releases everything the detector owns; settings, slots and scalars stay.
void release_all(svm_online_detector* sod) {
    destroy_vectors(&sod->samples);
    sod->samples.release();
    sod->labels.release();
    sod->alphas.release();
    destroy_vectors(&sod->support_vectors);
    sod->support_vectors.release();
    sod->sv_coef.release();
    kem_free(sod->candidate);
    sod->candidate = nullptr;
    svm_vector_destroy(sod->ax_precomputed);
    sod->ax_precomputed = nullptr;
    svm_destroy(sod->svm);
    sod->svm = nullptr;
    svm_kcache_destroy(sod->kcache);
    sod->kcache = nullptr;
    while (sod->jobs) {
        sod_updatejob_t* job = sod->jobs;
        sod->jobs = job->next;
        sod_release_job(job);
    }
    sod->num_jobs = 0;
    kem_free(sod->integral);
    sod->integral = nullptr;
    kem_free(sod->integral_sqrd);
    sod->integral_sqrd = nullptr;
    kem_free(sod->ecslbp);
    sod->ecslbp = nullptr;
}

// The two helpers below are steps of sod_online_update: their report lines
// carry its name.
#define UPDATE_EXCEPTION(code, from_text) KEM_EXCEPTION_AS("sod_online_update", code, from_text)

// For the candidates of the job from its cursor on whose features are to be
// computed from their windows: same[i] is the first such candidate whose window
// has the same nine cells (the same corner, width / 3 and height / 3), or -1.
// Where both windows lie in the frame their features are the same values
// (positive windows jitter by a pixel around the object, so cells repeat).
// Candidates before the cursor are never named: what they were learnt from is
// no longer known. False (nothing linked) without room for the table.
bool link_same_cells(const sod_updatejob_t* job, ot15_vector::Vector<int>* same) {
    const int n = job->roi.size;
    const int from = job->cursor > 0 ? job->cursor : 0;
    ot15_vector::Vector<int> order = {};
    if (same->resize(n, -1) < 0 || order.reserve(n - from) < 0) {
        order.release();
        return false;
    }
    for (int i = from; i < n; ++i) {
        if (!job->features[i]) order.push_back(i);
    }
    const ot_recti* roi = job->roi.data;
    auto same_key = [roi](int a, int b) {
        const ot_recti &p = roi[a], &q = roi[b];
        return p.x == q.x && p.y == q.y && p.width / 3 == q.width / 3 && p.height / 3 == q.height / 3;
    };
    auto key_less = [roi](int a, int b) {
        const ot_recti &p = roi[a], &q = roi[b];
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.width / 3 != q.width / 3) return p.width / 3 < q.width / 3;
        if (p.height / 3 != q.height / 3) return p.height / 3 < q.height / 3;
        return a < b;
    };
    std::sort(order.begin(), order.end(), key_less);
    for (int k = 1; k < order.size; ++k) {
        if (same_key(order[k - 1], order[k])) {
            const int first = (*same)[order[k - 1]];
            (*same)[order[k]] = first >= 0 ? first : order[k - 1];
        }
    }
    order.release();
    return true;
}

// Starts the head job: code image, fresh SVM, the old support vectors rotated
// into the job, shuffle. Charges its units from *budget.
kem_err start_job(svm_online_detector* sod, sod_updatejob_t* job, int* budget) {
    if (!job->ecslbp_img) {
        const uint32_t codes = static_cast<uint32_t>(job->width) * static_cast<uint32_t>(job->height);
        job->ecslbp_img = static_cast<unsigned char*>(kem_calloc(1, codes));
        if (!job->ecslbp_img) {
            UPDATE_EXCEPTION(kem_err_nomem, "from job->ecslbp_img = (unsigned char*)calloc(1, job->width*job->height)");
            return kem_err_nomem;
        }
        sod->image2ecslbp(job->color_img, job->width, job->height, job->ecslbp_img);
        *budget -= kCodeImageCost;
    }

    svm_destroy(sod->svm);
    sod->svm = nullptr;
    svm_kcache_destroy(sod->kcache);
    sod->kcache = nullptr;
    destroy_vectors(&sod->samples);
    sod->num_samples = 0;
    sod->labels.clear();
    sod->alphas.clear();

    // Each old support vector takes the place of candidate k, which moves to the end.
    const int nsv = sod->support_vectors.size;
    const int total = job->roi.size + nsv;
    if (job->roi.reserve(total) < 0 || job->features.reserve(total) < 0 || job->labels.reserve(total) < 0) {
        UPDATE_EXCEPTION(kem_err_nomem, "from job->roi.reserve(job->roi.size + sod->support_vectors.size)");
        return kem_err_nomem;
    }
    for (int k = 0; k < nsv; ++k) {
        svm_vector_t* tmp = svm_vector_create(FEATUREVECTOR_SIZE);
        if (!tmp) {
            UPDATE_EXCEPTION(kem_err_nomem, "from tmp = svm_vector_create(FEATUREVECTOR_SIZE)");
            return kem_err_nomem;
        }
        copy_values(tmp, sod->support_vectors[k]);
        const int label = sod->sv_coef[k] >= 0.0 ? 1 : -1;
        if (k < job->roi.size) {
            const ot_recti r = job->roi[k];
            svm_vector_t* const f = job->features[k];
            const int l = job->labels[k];
            job->roi.push_back(r);  // cannot fail: reserved above
            job->features.push_back(f);
            job->labels.push_back(l);
            job->features[k] = tmp;
            job->labels[k] = label;
        } else {
            const ot_recti none = {0, 0, 0, 0};
            job->roi.push_back(none);
            job->features.push_back(tmp);
            job->labels.push_back(label);
        }
    }
    sod_shuffle_candidates_in_a_job(job);
    job->cursor = 0;

    if (!sod->kcache || !sod->svm) {
        sod->kcache = svm_kcache_create();
        if (!sod->kcache) {
            UPDATE_EXCEPTION(kem_err_nomem, "from sod->kcache = svm_kcache_create()");
            return kem_err_nomem;
        }
        const kem_err rc = svm_kcache_set_maximum_size(sod->kcache, sod->cache_mb * 1048576);
        if (rc < 0) {
            UPDATE_EXCEPTION(rc, "from svm_kcache_set_maximum_size(sod->kcache, sod->cache_mb * 1048576)");
            return rc;
        }
        sod->svm = svm_create(sod->kcache, sod->use_bias, sod->svm_c * sod->weight_pos, sod->svm_c * sod->weight_neg);
        if (!sod->svm) {
            UPDATE_EXCEPTION(kem_err_nomem,
                          "from sod->svm = svm_create(sod->kcache, sod->use_bias, sod->svm_c*sod->weight_pos, "
                          "sod->svm_c*sod->weight_neg)");
            return kem_err_nomem;
        }
    }
    *budget -= kStartCost;
    return kem_success;
}

// Learns candidate i of the job: feature vector, hand-over to the sample set,
// insertion into the SVM and, from index 10 on, reprocess steps. same: the
// table of link_same_cells, or empty.
kem_err learn_candidate(svm_online_detector* sod, sod_updatejob_t* job, int i, float* feature_calc_buffer,
                        const ot15_vector::Vector<int>& same_cells) {
    kem_err rc;
    // Sample k is candidate k's (the sample set starts empty with the job).
    // The earlier window lay in the frame (its features were computed); this
    // one must too, or the computation below refuses it. Its own vector then
    // takes the values already computed.
    const int same = i < same_cells.size ? same_cells[i] : -1;
    const ot_recti& w = job->roi[i];
    if (!job->features[i] && same >= 0 && same < sod->num_samples && sod->num_samples == i && w.width >= 3 &&
        w.height >= 3 && w.x >= 0 && w.y >= 0 && static_cast<int64_t>(w.x) + w.width <= job->width &&
        static_cast<int64_t>(w.y) + w.height <= job->height) {
        svm_vector_t* element = svm_vector_create(FEATUREVECTOR_SIZE);
        if (!element) {
            UPDATE_EXCEPTION(kem_err_nomem, "from element = svm_vector_create(FEATUREVECTOR_SIZE)");
            return kem_err_nomem;
        }
        copy_values(element, sod->samples[same]);
        job->features[i] = element;
    }
    if (!job->features[i]) {
        rc = calc_sod_feature(sod, job->color_img, job->width, job->height, job->ecslbp_img, &job->roi[i],
                              feature_calc_buffer);
        if (rc < 0) {
            UPDATE_EXCEPTION(rc,
                             "from calc_sod_feature(sod, job->color_img, job->width, job->height, job->ecslbp_img, "
                             "&job->roi[i], feature_calc_buffer)");
            return rc;
        }
        svm_vector_t* element = svm_vector_create(FEATUREVECTOR_SIZE);
        if (!element) {
            UPDATE_EXCEPTION(kem_err_nomem, "from element = svm_vector_create(FEATUREVECTOR_SIZE)");
            return kem_err_nomem;
        }
        for (int k = 0; k < FEATUREVECTOR_SIZE; ++k) element->data[k] = static_cast<double>(feature_calc_buffer[k]);
        job->features[i] = element;
    }
    if (sod->samples.reserve(sod->num_samples + 1) < 0 || sod->labels.reserve(sod->num_samples + 1) < 0) {
        UPDATE_EXCEPTION(kem_err_nomem, "from sod->samples.push_back(job->features[i])");
        return kem_err_nomem;
    }
    sod->samples.push_back(job->features[i]);
    sod->labels.push_back(job->labels[i]);
    job->features[i] = nullptr;
    const int index = sod->num_samples++;

    // A failed insertion leaves the solver without a usable cache: learning
    // on from it would hand coefficients to the wrong samples.
    rc = svm_process(&sod->samples, sod->svm, index, static_cast<double>(job->labels[i]));
    if (rc < 0) {
        UPDATE_EXCEPTION(rc, "from svm_process(&sod->samples, sod->svm, index, (double)job->labels[i])");
        return rc;
    }
    if (i >= kReprocessFrom) {
        int steps = 0;
        do {
            rc = svm_reprocess(&sod->samples, sod->svm, sod->tau);
            if (rc < 0) {
                UPDATE_EXCEPTION(rc, "from svm_reprocess(&sod->samples, sod->svm, sod->tau)");
                return rc;
            }
        } while (svm_get_delta(sod->svm) > sod->delta_max && ++steps < kMaxReprocessSteps);
    }
    job->cursor = i + 1;
    return kem_success;
}

#undef UPDATE_EXCEPTION

}  // namespace

void finish(svm_online_detector* sod) {
    int* sv = nullptr;
    double* alpha = nullptr;
    int l, m;
    if (!sod->svm) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        goto rebuild;
    }
    if (sod->finishing == 1) {
        int passes = 0;
        do {
            // A failed pass fails every later one: the loop would only repeat its report.
            if (svm_finish(&sod->samples, sod->svm, sod->tau) < 0) break;
        } while (svm_get_delta(sod->svm) > sod->tau && ++passes < kMaxFinishPasses);
    }
    l = svm_get_l(sod->svm);
    if (l < 0) {
        KEM_ASSERT_FAILED("l >= 0");
        goto rebuild;
    }
    sv = static_cast<int*>(kem_malloc(static_cast<uint32_t>(l > 0 ? l : 1) * sizeof(int)));
    if (!sv) {
        KEM_EXCEPTION(kem_err_nomem, "");
        goto rebuild;
    }
    m = svm_get_sv(sod->svm, sv);
    if (m > l) m = l;
    sod->alphas.clear();
    if (sod->alphas.resize(sod->num_samples, 0.0) < 0) {
        KEM_EXCEPTION(kem_err_nomem, "from sod->alphas.resize(sod->num_samples, 0.0)");
        goto release;
    }
    alpha = static_cast<double*>(kem_malloc(static_cast<uint32_t>(l > 0 ? l : 1) * sizeof(double)));
    if (!alpha) {
        KEM_EXCEPTION(kem_err_nomem, "");
        goto release;
    }
    svm_get_alpha(sod->svm, alpha);
    for (int k = 0; k < m; ++k) {
        const int s = sv[k];
        if (s >= 0 && s < sod->alphas.size) sod->alphas[s] = alpha[k];
    }
    sod->bias = svm_get_b(sod->svm);
release:
    kem_free(sv);
    kem_free(alpha);
rebuild:
    sod_update_sv(sod);
}

extern "C" KEM_API void sod_update_sv(svm_online_detector* sod) {
    if (!sod) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        return;
    }
    destroy_vectors(&sod->support_vectors);
    sod->sv_coef.clear();

    int n = sod->num_samples < sod->alphas.size ? sod->num_samples : sod->alphas.size;
    if (sod->samples.size < n) n = sod->samples.size;
    if (sod->labels.size < n) n = sod->labels.size;
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = sod->alphas[i] < 0.0 ? -sod->alphas[i] : sod->alphas[i];
        if (a > largest) largest = a;
    }
    sod->sv_threshold = n < 1 ? 0.0 : largest / kRetentionDivisor;
    auto retained = [sod](int i) {
        return static_cast<double>(sod->labels[i]) * sod->alphas[i] >= sod->sv_threshold;
    };

    int count = 0;
    for (int i = 0; i < n; ++i) count += retained(i) ? 1 : 0;
    if (sod->support_vectors.reserve(count) < 0 || sod->sv_coef.reserve(count) < 0) {
        KEM_EXCEPTION(kem_err_nomem, "from sod->support_vectors.push_back(element)");
        goto cleanup;
    }
    for (int k = 0; k < count; ++k) {
        svm_vector_t* element = svm_vector_create(FEATUREVECTOR_SIZE);
        if (!element) {
            KEM_EXCEPTION(kem_err_nomem, "from element = svm_vector_create(FEATUREVECTOR_SIZE)");
            goto cleanup;
        }
        sod->support_vectors.push_back(element);  // cannot fail: reserved above
    }
    for (int i = 0, k = 0; i < n; ++i) {
        if (!retained(i)) continue;
        sod->sv_coef.push_back(sod->alphas[i]);
        copy_values(sod->support_vectors[k++], sod->samples[i]);
    }
    if (!sod->ax_precomputed) {
        sod->ax_precomputed = svm_vector_create(FEATUREVECTOR_SIZE);
        if (!sod->ax_precomputed) {
            KEM_EXCEPTION(kem_err_nomem, "from sod->ax_precomputed = svm_vector_create(FEATUREVECTOR_SIZE)");
            goto cleanup;
        }
    }
    {
        double* ax = sod->ax_precomputed->data;
        for (int j = 0; j < FEATUREVECTOR_SIZE; ++j) ax[j] = 0.0;
        for (int k = 0; k < sod->support_vectors.size; ++k) {
            const double c = sod->sv_coef[k];
            const double* v = sod->support_vectors[k]->data;
            for (int j = 0; j < FEATUREVECTOR_SIZE; ++j) ax[j] += c * v[j];
        }
    }
    return;
cleanup:
    destroy_vectors(&sod->support_vectors);
    sod->sv_coef.clear();
    svm_vector_destroy(sod->ax_precomputed);
    sod->ax_precomputed = nullptr;
}

extern "C" KEM_API kem_err sod_online_update(svm_online_detector* sod, int budget, int finish_step) {
    if (!sod) KEM_REFUSE(kem_err_invalid_argument);
    sod_updatejob_t* job = sod->jobs;
    if (!job) return kem_success;

    kem_err rc = kem_success;
    float* feature_calc_buffer = nullptr;
    ot15_vector::Vector<int> same_cells = {};
    bool run_finish = false, completed = false;
    // A negative budget learns nothing, as 0 does; from 0 the charges below cannot wrap.
    int b = budget < 0 ? 0 : budget;
    if (job->cursor <= 0) {
        rc = start_job(sod, job, &b);
        if (rc < 0) goto error_exit;
    }
    if (finish_step) {
        b -= kFinishCost;
        run_finish = true;
    }
    feature_calc_buffer = static_cast<float*>(kem_malloc(FEATUREVECTOR_SIZE * sizeof(float)));
    if (!feature_calc_buffer) {
        KEM_EXCEPTION(kem_err_nomem, "from feature_calc_buffer = (float*)malloc(FEATUREVECTOR_SIZE * sizeof(float))");
        rc = kem_err_nomem;
        goto error_exit;
    }
    if (b > 0 && !link_same_cells(job, &same_cells)) same_cells.release();
    for (int t = 0; t < b; ++t) {
        const int i = job->cursor;
        if (i >= job->roi.size) {
            sod->jobs = job->next;
            run_finish = true;
            completed = true;
            break;
        }
        rc = learn_candidate(sod, job, i, feature_calc_buffer, same_cells);
        if (rc < 0) goto error_exit;
    }
    same_cells.release();
    kem_free(feature_calc_buffer);
    if (run_finish) finish(sod);
    if (completed) {
        sod_release_job(job);
        --sod->num_jobs;
    }
    return kem_success;

error_exit:
    sod->jobs = job->next;
    --sod->num_jobs;
    sod_release_job(job);
    same_cells.release();
    kem_free(feature_calc_buffer);
    return rc;
}

extern "C" KEM_API kem_err sod_initialization(svm_online_detector* sod, const uint8_t* img, int width, int height,
                                              int format, const ot_recti* roi) {
    kem_err rc;
    float v;
    if (!sod || !img || width < 0 || height < 0 || !roi || sod->support_vectors.size != 0) {
        KEM_EXCEPTION(kem_err_invalid_argument, "");
        rc = kem_err_invalid_argument;
        goto fail;
    }
    // A detector without a model may still hold buffers from an earlier life.
    release_all(sod);
    sod->num_samples = 0;
    sod->bias = 0.0;
    sod->use_bias = 1;
    sod->finishing = 1;
    sod->svm_c = 1.0;
    sod->weight_neg = 1.0;
    sod->weight_pos = 1.0;
    sod->delta_max = 1000.0;
    sod->cache_mb = 1;
    sod->tau = 0.001;
    sod->bvar = 100000.0f;

    if (format == 1) {
        sod->get_color_histogram = get_color_histogram_nv12;
        sod->calc_integral = calc_integral_nv12_sse;
        sod->image2ecslbp = image2ecslbp_nv12_sse;
    } else if (format == 2) {
        sod->get_color_histogram = get_color_histogram_yuy2;
        sod->calc_integral = calc_integral_yuy2_sse;
        sod->image2ecslbp = image2ecslbp_yuy2_sse;
    } else {
        KEM_EXCEPTION(kem_err_not_supported, "");
        rc = kem_err_not_supported;
        goto fail;
    }
    sod->format = format;

    sod->candidate = static_cast<float*>(kem_calloc(1, sizeof(float) * FEATUREVECTOR_SIZE));
    if (!sod->candidate) {
        KEM_EXCEPTION(kem_err_nomem, "from sod->candidate = (float*)calloc(1, sizeof(float)*FEATUREVECTOR_SIZE)");
        rc = kem_err_nomem;
        goto fail;
    }
    KEM_TRY_GOTO(rc, sod_set_image(sod, img, width, height), "from sod_set_image(sod, img, width, height)", fail);

    v = calc_variance(sod, width, height, roi);
    if (v == static_cast<float>(kem_err_invalid_argument)) {
        KEM_ASSERT_FAILED("sod->bvar != kem_err_invalid_argument");
        rc = kem_err_general;
        goto fail;
    }
    sod->bvar = 0.5f * v;
    KEM_TRY_GOTO(rc, sod_queue_samples(sod, img, width, height, roi, NSAMPELS),
                 "from sod_queue_samples(sod, img, width, height, roi, NSAMPELS)", fail);
    KEM_TRY_GOTO(rc, sod_online_update(sod, SOD_BUDGET_TO_LEARN_INIT, 1),
                 "from sod_online_update(sod, SOD_BUDGET_TO_LEARN_INIT, 1)", fail);
    return kem_success;
fail:
    sod_destroy(sod);
    return rc;
}

extern "C" KEM_API kem_err sod_destroy(svm_online_detector* sod) {
    if (!sod) KEM_REFUSE(kem_err_invalid_argument);
    release_all(sod);
    return kem_success;
}
