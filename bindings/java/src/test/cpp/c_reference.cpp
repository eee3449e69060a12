// Test and benchmark side of the Java binding: the same frames fed straight to
// the C API as NV12, for org.kem.CReference.
#include <jni.h>

#include <kem/kem.h>

#include <chrono>
#include <malloc.h>
#include <vector>

namespace {

// The image only borrows data, so the array or buffer behind it must stay held until the library
// call that reads it returns. The caller supplies a length that covers stride, height and the
// chroma rows: 640 by 480 with stride 640 takes 460800 bytes.
kem_image nv12_image(jbyte* data, jint length, jint width, jint height, jint stride) {
    return {reinterpret_cast<uint8_t*>(data), static_cast<uint32_t>(length), width, height, kem_image_format_nv12,
            stride, 0};
}

// Returns normally with the exception pending, so the caller still has to free its handle and
// leave. If the class lookup fails, the exception of that lookup is the one left pending.
void throw_state(JNIEnv* env, const char* what) {
    jclass cls = env->FindClass("java/lang/IllegalStateException");
    if (cls) env->ThrowNew(cls, what);
}

// Registers the box in frames[0], then runs every later frame; 7 ints per run
// (id, tracked, confidence, left, top, right, bottom). state: the handle's own
// random state (three 16-bit values), or empty for the process-wide sequence;
// mode: the tracking mode.
jintArray track_frames(JNIEnv* env, jobjectArray frames, jint width, jint height, jint stride, jint x, jint y, jint w,
                       jint h, jintArray state, jint mode = kem_tracking_mode_classic) {
    const jsize count = env->GetArrayLength(frames);
    kem_object_tracking_internal* handle = nullptr;
    // The count is tested first, so an empty frame list never creates a handle and this exit has
    // nothing to destroy. Each later exit has to destroy it.
    if (count < 1 || kem_object_tracking_create(nullptr, &handle) != kem_success) {
        throw_state(env, "kem_object_tracking_create failed");
        return nullptr;
    }
    if (kem_object_tracking_set_mode(handle, mode) != kem_success) {
        kem_object_tracking_destroy(handle);
        throw_state(env, "kem_object_tracking_set_mode failed");
        return nullptr;
    }
    if (state) {
        jint s[3] = {0, 0, 0};
        env->GetIntArrayRegion(state, 0, 3, s);
        // The casts keep the low 16 bits of each Java int, so -1 becomes 65535 and 65536 becomes
        // 0.
        const unsigned short own[3] = {static_cast<unsigned short>(s[0]), static_cast<unsigned short>(s[1]),
                                       static_cast<unsigned short>(s[2])};
        if (env->ExceptionCheck() || kem_object_tracking_set_random_state(handle, own) != kem_success) {
            kem_object_tracking_destroy(handle);
            throw_state(env, "kem_object_tracking_set_random_state failed");
            return nullptr;
        }
    }
    std::vector<jint> out;
    // Frame 0 adds no output, so n frames yield 7 * (n - 1) ints: three frames give 14, a single
    // frame an empty array.
    for (jsize i = 0; i < count; ++i) {
        jbyteArray frame = static_cast<jbyteArray>(env->GetObjectArrayElement(frames, i));
        const jint length = env->GetArrayLength(frame);
        // Unlike critical access, this form allows JNI calls while the elements are held, so a log
        // line can reach a Java handler during the library call.
        jbyte* data = env->GetByteArrayElements(frame, nullptr);
        kem_image img = nv12_image(data, length, width, height, stride);
        kem_err rc;
        kem_object_tracking_result r{};
        if (i == 0) {
            // The library takes edges, not a size: x = 10 and w = 20 give left 10 and right 30.
            // Both sums must fit an int.
            kem_rect rect = {x, y, x + w, y + h};
            rc = kem_object_tracking_add_object(handle, &img, &rect);
        } else {
            rc = kem_object_tracking_run(handle, &img, &r, 1);
        }
        // Released before the result is examined, so success and failure share one path. JNI_ABORT
        // skips copying back, as the pixels were only read.
        env->ReleaseByteArrayElements(frame, data, JNI_ABORT);
        // Without this, one local reference per frame would pile up until the native method
        // returns.
        env->DeleteLocalRef(frame);
        // For a run, rc is the number of results, or negative on error. One object is registered,
        // so anything but 1, including 0, ends the sequence.
        if (rc < 0 || (i > 0 && rc != 1)) {
            kem_object_tracking_destroy(handle);
            throw_state(env, "the C API refused a reference frame");
            return nullptr;
        }
        if (i > 0) {
            // The same field order as nativeRun writes per object, so the two outputs can be
            // compared int by int.
            const jint v[7] = {r.object_id, r.is_tracked, r.confidence, r.rect.left, r.rect.top, r.rect.right,
                               r.rect.bottom};
            out.insert(out.end(), v, v + 7);
        }
    }
    // The results are already in out, so the handle can go before the Java allocation, whose
    // failure returns null with its exception pending.
    kem_object_tracking_destroy(handle);
    jintArray result = env->NewIntArray(static_cast<jsize>(out.size()));
    if (result) env->SetIntArrayRegion(result, 0, static_cast<jsize>(out.size()), out.data());
    return result;
}

}  // namespace

extern "C" {

JNIEXPORT jintArray JNICALL Java_org_kem_CReference_track(JNIEnv* env, jclass, jobjectArray frames, jint width,
                                                          jint height, jint stride, jint x, jint y, jint w, jint h) {
    return track_frames(env, frames, width, height, stride, x, y, w, h, nullptr);
}

JNIEXPORT jintArray JNICALL Java_org_kem_CReference_trackInMode(JNIEnv* env, jclass, jint mode, jintArray state,
                                                                jobjectArray frames, jint width, jint height,
                                                                jint stride, jint x, jint y, jint w, jint h) {
    return track_frames(env, frames, width, height, stride, x, y, w, h, state, mode);
}

JNIEXPORT jintArray JNICALL Java_org_kem_CReference_trackFrom(JNIEnv* env, jclass, jintArray state,
                                                              jobjectArray frames, jint width, jint height,
                                                              jint stride, jint x, jint y, jint w, jint h) {
    // The mode is left at its default, classic.
    return track_frames(env, frames, width, height, stride, x, y, w, h, state);
}

// Nanoseconds of `iterations` kem_object_tracking_run calls on one NV12 frame
// with the handle's state as the given box registered in it leaves it (an empty
// box: no object, the call's own cost).
JNIEXPORT jlong JNICALL Java_org_kem_CReference_runNanos(JNIEnv* env, jclass, jobject direct, jint width, jint height,
                                                         jint iterations, jint x, jint y, jint w, jint h) {
    jbyte* data = static_cast<jbyte*>(env->GetDirectBufferAddress(direct));
    const jlong capacity = env->GetDirectBufferCapacity(direct);
    kem_object_tracking_internal* handle = nullptr;
    if (!data || kem_object_tracking_create(nullptr, &handle) != kem_success) {
        throw_state(env, "kem_object_tracking_create failed");
        return 0;
    }
    // The width doubles as the stride, so the buffer must hold rows without padding.
    kem_image img = nv12_image(data, static_cast<jint>(capacity), width, height, width);
    kem_rect rect = {x, y, x + w, y + h};
    // Only w decides whether a box is registered; with w of 0 or less the runs are timed on a
    // handle without objects.
    if (w > 0 && kem_object_tracking_add_object(handle, &img, &rect) != kem_success) {
        kem_object_tracking_destroy(handle);
        throw_state(env, "kem_object_tracking_add_object failed");
        return 0;
    }
    kem_object_tracking_result r{};
    // Volatile makes each run's return value count as used.
    volatile int sink = 0;
    // Creation and registration lie outside the timed span. The result is the total for the loop,
    // so a per-call figure needs dividing by iterations.
    const auto start = std::chrono::steady_clock::now();
    for (jint i = 0; i < iterations; ++i) sink = sink + kem_object_tracking_run(handle, &img, &r, 1);
    const auto stop = std::chrono::steady_clock::now();
    kem_object_tracking_destroy(handle);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

// Bytes the C heap has handed out and not taken back (for the leak tests).
JNIEXPORT jlong JNICALL Java_org_kem_CReference_heapBytes(JNIEnv*, jclass) {
    // Large blocks that malloc maps separately are counted in hblkhd, not uordblks, so both are
    // summed. The figure covers the whole process, so only the difference between two readings
    // tells anything about a leak.
    const struct mallinfo2 m = mallinfo2();
    return static_cast<jlong>(m.uordblks + m.hblkhd);
}

}  // extern "C"
