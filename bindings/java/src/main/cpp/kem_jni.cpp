// libkem_jni: the native side of org.kem. Turns the planes of a Java frame into
// one NV12 kem_image (in place when they already are one, else gathered into
// the handle's own buffer) and every library code into a KemException.
//
// Every plane arrives as (base, offset, length): base is a direct ByteBuffer or
// a byte[], and [offset, offset + length) must lie inside it. Nothing is read
// outside a plane's range, so the short last rows of camera planes and the
// chroma view that lacks the block's last byte are safe as they are.
#include <jni.h>

#include <kem/kem.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

JavaVM* g_vm = nullptr;
jclass g_kem_exception = nullptr;
jmethodID g_kem_exception_init = nullptr;
jclass g_illegal_argument = nullptr;
jclass g_illegal_state = nullptr;
jclass g_out_of_memory = nullptr;
jobject g_levels[4] = {nullptr, nullptr, nullptr, nullptr};  // KemLog.Level DEBUG ... ERROR
jmethodID g_handler_log = nullptr;

constexpr int kMaxResults = 16;

struct JniTracker {
    kem_object_tracking_internal* handle = nullptr;
    std::vector<uint8_t> frame;  // the gathered NV12 frame, reused while it fits
    int last_in_place = 0;
    size_t frame_bytes = 0;  // bytes of the last gathered frame
};

// ---- exceptions -----------------------------------------------------------

void throw_kem(JNIEnv* env, kem_err code, const char* function) {
    if (env->ExceptionCheck()) return;
    jstring name = env->NewStringUTF(kem_err_to_string(code));
    jstring fn = env->NewStringUTF(function);
    jstring reason = env->NewStringUTF(kem_err_describe(code));
    if (!name || !fn || !reason) return;  // OutOfMemoryError pending
    jobject ex = env->NewObject(g_kem_exception, g_kem_exception_init, static_cast<jint>(code), name, fn, reason);
    if (ex) env->Throw(static_cast<jthrowable>(ex));
}

void throw_class(JNIEnv* env, jclass cls, const char* message) {
    if (!env->ExceptionCheck()) env->ThrowNew(cls, message);
}

// ---- log lines --------------------------------------------------------------

std::mutex g_log_mutex;
jobject g_log_handler = nullptr;  // global reference, or empty for the platform log

// Lines written while this thread holds a heap array's pixels (no JNI calls
// allowed then); delivered once the arrays are released.
thread_local bool t_holding_arrays = false;
thread_local std::vector<std::pair<int, std::string>> t_pending;

// The line as a Java string, each byte one character; empty when out of memory.
jstring latin1_string(JNIEnv* env, const std::string& text) noexcept {
    std::vector<jchar> chars;
    try {
        chars.assign(text.begin(), text.end());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (size_t i = 0; i < text.size(); ++i) chars[i] = static_cast<unsigned char>(text[i]);
    return env->NewString(chars.data(), static_cast<jsize>(chars.size()));
}

void deliver(JNIEnv* env, int level, const std::string& line) noexcept {
    jobject handler;
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        if (!g_log_handler) return;
        handler = env->NewLocalRef(g_log_handler);
    }
    if (!handler) return;
    jthrowable pending = env->ExceptionOccurred();  // a call's own exception survives the handler
    if (pending) env->ExceptionClear();
    jstring text = latin1_string(env, line);
    if (text) env->CallVoidMethod(handler, g_handler_log, g_levels[level], text);
    if (env->ExceptionCheck()) env->ExceptionClear();  // the handler's exceptions are dropped
    if (text) env->DeleteLocalRef(text);
    env->DeleteLocalRef(handler);
    if (pending) {
        env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
}

// The library's sink: no exception may leave it (a line that cannot be
// allocated is dropped).
void log_line(int level, const char* format, va_list args) noexcept try {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string line;
    if (static_cast<size_t>(n) < sizeof small) {
        line.assign(small, static_cast<size_t>(n));
    } else {
        line.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&line[0], line.size(), format, args);
        line.resize(static_cast<size_t>(n));
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (t_holding_arrays) {
        t_pending.emplace_back(level, std::move(line));
        return;
    }
    JNIEnv* env = nullptr;
    if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
        deliver(env, level, line);
        return;
    }
    // A thread the VM does not know: attach it for this line only.
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
    deliver(env, level, line);
    g_vm->DetachCurrentThread();
} catch (...) {
}

void log_debug(const char* f, va_list a) { log_line(0, f, a); }
void log_info(const char* f, va_list a) { log_line(1, f, a); }
void log_warning(const char* f, va_list a) { log_line(2, f, a); }
void log_error(const char* f, va_list a) { log_line(3, f, a); }

// ---- frames -----------------------------------------------------------------

struct Plane {
    jobject base;
    jint offset, length, row_stride, pixel_stride;
    bool direct;
    const uint8_t* data;  // first byte of the plane once resolved
};

int64_t plane_bytes(int rows, int columns, const Plane& p) {
    return static_cast<int64_t>(rows - 1) * p.row_stride + static_cast<int64_t>(columns - 1) * p.pixel_stride + 1;
}

// Holds the heap arrays of a call's planes in critical access (no copy) and
// queues log lines meanwhile; releases and delivers them on every way out.
class PlaneAccess {
public:
    explicit PlaneAccess(JNIEnv* env) : env_(env) {}
    ~PlaneAccess() { release(); }

    // Checks every plane's range against its base and that it holds the
    // plane's samples; false with an IllegalArgumentException pending otherwise.
    bool check(Plane* planes, int width, int height) {
        const int rows[3] = {height, (height + 1) / 2, (height + 1) / 2};
        const int cols[3] = {width, (width + 1) / 2, (width + 1) / 2};
        for (int i = 0; i < 3; ++i) {
            Plane& p = planes[i];
            if (!p.base || p.offset < 0 || p.length < 0 || (p.pixel_stride != 1 && p.pixel_stride != 2) ||
                p.row_stride < (cols[i] - 1) * p.pixel_stride + 1 || plane_bytes(rows[i], cols[i], p) > p.length) {
                throw_class(env_, g_illegal_argument, "plane does not hold the frame's samples");
                return false;
            }
            int64_t capacity;
            if (p.direct) {
                capacity = env_->GetDirectBufferCapacity(p.base);
                p.data = static_cast<const uint8_t*>(env_->GetDirectBufferAddress(p.base));
                if (!p.data) {
                    throw_class(env_, g_illegal_argument, "buffer is not a direct buffer");
                    return false;
                }
                p.data += p.offset;
            } else {
                capacity = env_->GetArrayLength(static_cast<jarray>(p.base));
            }
            if (static_cast<int64_t>(p.offset) + p.length > capacity) {
                throw_class(env_, g_illegal_argument, "plane reaches past its buffer");
                return false;
            }
        }
        return true;
    }

    // Pins the heap arrays (each distinct one once). No JNI call may follow
    // until release(), so which planes share an array is settled first.
    bool pin(Plane* planes) {
        int owner[3];  // the plane whose array this plane's is, or -1 for direct planes
        for (int i = 0; i < 3; ++i) {
            owner[i] = -1;
            if (planes[i].direct) continue;
            owner[i] = i;
            for (int j = 0; j < i; ++j)
                if (!planes[j].direct && env_->IsSameObject(planes[j].base, planes[i].base)) {
                    owner[i] = owner[j];
                    break;
                }
        }
        uint8_t* base[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i) {
            if (owner[i] != i) continue;
            void* p = env_->GetPrimitiveArrayCritical(static_cast<jarray>(planes[i].base), nullptr);
            if (!p) {
                release();
                throw_class(env_, g_out_of_memory, "cannot access the frame's array");
                return false;
            }
            t_holding_arrays = true;
            arrays_[count_] = static_cast<jarray>(planes[i].base);
            pinned_[count_++] = static_cast<uint8_t*>(p);
            base[i] = static_cast<uint8_t*>(p);
        }
        for (int i = 0; i < 3; ++i)
            if (owner[i] >= 0) planes[i].data = base[owner[i]] + planes[i].offset;
        return true;
    }

    void release() {
        for (int j = count_ - 1; j >= 0; --j) env_->ReleasePrimitiveArrayCritical(arrays_[j], pinned_[j], JNI_ABORT);
        if (count_ == 0) return;
        count_ = 0;
        t_holding_arrays = false;
        std::vector<std::pair<int, std::string>> lines;
        lines.swap(t_pending);
        for (auto& line : lines) deliver(env_, line.first, line.second);
    }

private:
    JNIEnv* env_;
    jarray arrays_[3] = {};
    uint8_t* pinned_[3] = {};
    int count_ = 0;
};

// Chroma pairs of one row: U from u, V from v, count pairs. The loops with
// constant pixel strides vectorise; each byte read lies among its own plane's
// samples (u and v may overlap each other, never dst).
void gather_pairs(uint8_t* __restrict dst, const uint8_t* __restrict u, int ups, const uint8_t* __restrict v, int vps,
                  int count) {
    if (ups == 2 && vps == 2 && v == u + 1) {  // already U/V pairs: one copy
        std::memcpy(dst, u, static_cast<size_t>(count) * 2 - 1);
        dst[count * 2 - 1] = v[(count - 1) * 2];
    } else if (ups == 2 && vps == 2) {  // interleaved, V/U order or apart
        for (int i = 0; i < count; ++i) {
            dst[2 * i] = u[2 * i];
            dst[2 * i + 1] = v[2 * i];
        }
    } else if (ups == 1 && vps == 1) {  // planar
        for (int i = 0; i < count; ++i) {
            dst[2 * i] = u[i];
            dst[2 * i + 1] = v[i];
        }
    } else {
        for (int i = 0; i < count; ++i) {
            dst[2 * i] = u[i * ups];
            dst[2 * i + 1] = v[i * vps];
        }
    }
}

// Forms the NV12 image of the frame: the planes themselves when they are one
// NV12 block with rows of the width, else the handle's gathered copy with rows
// of the width rounded up to even (the last column repeated). The planes'
// data must be resolved.
bool form_image(JniTracker* t, const Plane* p, int width, int height, kem_image* img) {
    const int chroma_rows = (height + 1) / 2;
    const int pairs = (width + 1) / 2;
    const int64_t luma_bytes = static_cast<int64_t>(width) * height;
    if ((width & 1) == 0 && p[0].pixel_stride == 1 && p[1].pixel_stride == 2 && p[2].pixel_stride == 2 &&
        p[0].row_stride == width && p[1].row_stride == width && p[2].row_stride == width &&
        p[1].data == p[0].data + luma_bytes && p[2].data == p[1].data + 1) {
        // Every byte the tracker reads lies in one of the three checked ranges:
        // the luma plane, then U's range, then V's, which ends at the block's last byte.
        *img = {const_cast<uint8_t*>(p[0].data), static_cast<uint32_t>(luma_bytes + int64_t{width} * chroma_rows),
                width, height, kem_image_format_nv12, width, 0};
        t->last_in_place = 1;
        return true;
    }
    const int stride = width + (width & 1);
    const size_t luma = static_cast<size_t>(stride) * height;
    const size_t total = luma + static_cast<size_t>(stride) * chroma_rows;
    if (t->frame.size() < total) {
        try {
            t->frame.resize(total);
        } catch (const std::bad_alloc&) {
            return false;  // the caller reports kem_err_nomem once the arrays are released
        }
    }
    uint8_t* dst = t->frame.data();
    for (int r = 0; r < height; ++r) {
        const uint8_t* src = p[0].data + static_cast<int64_t>(r) * p[0].row_stride;
        uint8_t* row = dst + static_cast<size_t>(r) * stride;
        if (p[0].pixel_stride == 1) {
            std::memcpy(row, src, static_cast<size_t>(width));
        } else {
            for (int c = 0; c < width; ++c) row[c] = src[c * 2];
        }
        if (width & 1) row[width] = row[width - 1];
    }
    for (int r = 0; r < chroma_rows; ++r)
        gather_pairs(dst + luma + static_cast<size_t>(r) * stride,
                     p[1].data + static_cast<int64_t>(r) * p[1].row_stride, p[1].pixel_stride,
                     p[2].data + static_cast<int64_t>(r) * p[2].row_stride, p[2].pixel_stride, pairs);
    *img = {dst, static_cast<uint32_t>(total), width, height, kem_image_format_nv12, stride, 0};
    t->last_in_place = 0;
    t->frame_bytes = total;
    return true;
}

JniTracker* tracker_of(JNIEnv* env, jlong handle) {
    JniTracker* t = reinterpret_cast<JniTracker*>(static_cast<intptr_t>(handle));
    if (!t || !t->handle) throw_class(env, g_illegal_state, "the tracker is closed");
    return t && t->handle ? t : nullptr;
}

// The planes of one call, resolved and pinned; image formed. On false an
// exception is pending (or *nomem is set) and the arrays are released.
struct FrameCall {
    Plane planes[3];
    PlaneAccess access;
    kem_image image{};
    bool nomem = false;

    FrameCall(JNIEnv* env, jint mask, jobject yb, jint yo, jint yl, jint yrs, jint yps, jobject ub, jint uo, jint ul,
              jint urs, jint ups, jobject vb, jint vo, jint vl, jint vrs, jint vps)
        : planes{{yb, yo, yl, yrs, yps, (mask & 1) != 0, nullptr},
                 {ub, uo, ul, urs, ups, (mask & 2) != 0, nullptr},
                 {vb, vo, vl, vrs, vps, (mask & 4) != 0, nullptr}},
          access(env) {}

    bool open(JNIEnv* env, JniTracker* t, jint width, jint height) {
        if (width < 1 || height < 1 ||
            (static_cast<int64_t>(width) + 1) / 2 * 2 * (height + (height + 1) / 2) > 0x7fffffff) {
            throw_class(env, g_illegal_argument, "frame size is empty or too large");
            return false;
        }
        if (!access.check(planes, width, height) || !access.pin(planes)) return false;
        if (!form_image(t, planes, width, height, &image)) {
            access.release();
            nomem = true;
            return false;
        }
        // A gathered frame no longer needs the arrays while the library runs.
        if (!t->last_in_place) access.release();
        return true;
    }
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    g_vm = vm;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    auto global_class = [env](const char* name) -> jclass {
        jclass local = env->FindClass(name);
        if (!local) return nullptr;
        jclass global = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
        return global;
    };
    g_kem_exception = global_class("org/kem/KemException");
    g_illegal_argument = global_class("java/lang/IllegalArgumentException");
    g_illegal_state = global_class("java/lang/IllegalStateException");
    g_out_of_memory = global_class("java/lang/OutOfMemoryError");
    jclass level = global_class("org/kem/KemLog$Level");
    jclass handler = global_class("org/kem/KemLog$Handler");
    if (!g_kem_exception || !g_illegal_argument || !g_illegal_state || !g_out_of_memory || !level || !handler)
        return JNI_ERR;
    g_kem_exception_init = env->GetMethodID(g_kem_exception, "<init>", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    g_handler_log = env->GetMethodID(handler, "log", "(Lorg/kem/KemLog$Level;Ljava/lang/String;)V");
    const char* names[4] = {"DEBUG", "INFO", "WARNING", "ERROR"};
    for (int i = 0; i < 4; ++i) {
        jfieldID f = env->GetStaticFieldID(level, names[i], "Lorg/kem/KemLog$Level;");
        if (!f) return JNI_ERR;
        jobject v = env->GetStaticObjectField(level, f);
        g_levels[i] = env->NewGlobalRef(v);
        env->DeleteLocalRef(v);
    }
    if (!g_kem_exception_init || !g_handler_log) return JNI_ERR;
    return JNI_VERSION_1_6;
}

JNIEXPORT jlong JNICALL Java_org_kem_Native_create(JNIEnv* env, jclass) {
    JniTracker* t = new (std::nothrow) JniTracker();
    if (!t) {
        throw_kem(env, kem_err_nomem, "kem_object_tracking_create");
        return 0;
    }
    kem_err rc = kem_object_tracking_create(nullptr, &t->handle);
    if (rc != kem_success) {
        delete t;
        throw_kem(env, rc, "kem_object_tracking_create");
        return 0;
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(t));
}

JNIEXPORT void JNICALL Java_org_kem_Native_destroy(JNIEnv*, jclass, jlong handle) {
    JniTracker* t = reinterpret_cast<JniTracker*>(static_cast<intptr_t>(handle));
    if (!t) return;
    kem_object_tracking_destroy(t->handle);
    delete t;
}

JNIEXPORT void JNICALL Java_org_kem_Tracker_nativeReset(JNIEnv* env, jobject, jlong handle) {
    JniTracker* t = tracker_of(env, handle);
    if (!t) return;
    kem_err rc = kem_object_tracking_reset(t->handle);
    if (rc != kem_success) throw_kem(env, rc, "kem_object_tracking_reset");
}

// The handle's draws start from {s0, s1, s2} (16 bits each).
JNIEXPORT void JNICALL Java_org_kem_Tracker_nativeSetRandomState(JNIEnv* env, jobject, jlong handle, jint s0, jint s1,
                                                                jint s2) {
    JniTracker* t = tracker_of(env, handle);
    if (!t) return;
    const unsigned short state[3] = {static_cast<unsigned short>(s0), static_cast<unsigned short>(s1),
                                     static_cast<unsigned short>(s2)};
    kem_err rc = kem_object_tracking_set_random_state(t->handle, state);
    if (rc != kem_success) throw_kem(env, rc, "kem_object_tracking_set_random_state");
}

JNIEXPORT void JNICALL Java_org_kem_Tracker_nativeSetMode(JNIEnv* env, jobject, jlong handle, jint mode) {
    JniTracker* t = tracker_of(env, handle);
    if (!t) return;
    kem_err rc = kem_object_tracking_set_mode(t->handle, mode);
    if (rc != kem_success) throw_kem(env, rc, "kem_object_tracking_set_mode");
}

JNIEXPORT void JNICALL Java_org_kem_Tracker_nativeRemove(JNIEnv* env, jobject, jlong handle, jint id) {
    JniTracker* t = tracker_of(env, handle);
    if (!t) return;
    kem_err rc = kem_object_tracking_remove_object(t->handle, id);
    if (rc != kem_success) throw_kem(env, rc, "kem_object_tracking_remove_object");
}

JNIEXPORT jint JNICALL Java_org_kem_Tracker_nativeAdd(JNIEnv* env, jobject, jlong handle, jint width, jint height,
        jint mask, jobject yb, jint yo, jint yl, jint yrs, jint yps, jobject ub, jint uo, jint ul, jint urs, jint ups,
        jobject vb, jint vo, jint vl, jint vrs, jint vps, jint x, jint y, jint w, jint h) {
    JniTracker* t = tracker_of(env, handle);
    if (!t) return 0;
    const int64_t right = static_cast<int64_t>(x) + w, bottom = static_cast<int64_t>(y) + h;
    if (w < 1 || h < 1 || right > 0x7fffffff || bottom > 0x7fffffff) {
        throw_class(env, g_illegal_argument, "box is empty or reaches past the integer range");
        return 0;
    }
    FrameCall call(env, mask, yb, yo, yl, yrs, yps, ub, uo, ul, urs, ups, vb, vo, vl, vrs, vps);
    if (!call.open(env, t, width, height)) {
        if (call.nomem) throw_kem(env, kem_err_nomem, "kem_object_tracking_add_object");
        return 0;
    }
    kem_rect rect = {x, y, static_cast<int>(right), static_cast<int>(bottom)};
    kem_err rc = kem_object_tracking_add_object(t->handle, &call.image, &rect);
    call.access.release();
    if (rc != kem_success) {
        throw_kem(env, rc, "kem_object_tracking_add_object");
        return 0;
    }
    int ids[kMaxResults];
    int n = kem_object_tracking_get_object_ids(t->handle, ids, kMaxResults);
    if (n < 1 || n > kMaxResults) {
        throw_kem(env, n < 0 ? n : kem_err_general, "kem_object_tracking_get_object_ids");
        return 0;
    }
    return ids[n - 1];  // the newest object takes the last slot
}

JNIEXPORT jint JNICALL Java_org_kem_Tracker_nativeRun(JNIEnv* env, jobject, jlong handle, jint width, jint height,
        jint mask, jobject yb, jint yo, jint yl, jint yrs, jint yps, jobject ub, jint uo, jint ul, jint urs, jint ups,
        jobject vb, jint vo, jint vl, jint vrs, jint vps, jintArray out) {
    JniTracker* t = tracker_of(env, handle);
    if (!t) return 0;
    if (!out || env->GetArrayLength(out) < kMaxResults * 7) {
        throw_class(env, g_illegal_argument, "result array too short");
        return 0;
    }
    FrameCall call(env, mask, yb, yo, yl, yrs, yps, ub, uo, ul, urs, ups, vb, vo, vl, vrs, vps);
    if (!call.open(env, t, width, height)) {
        if (call.nomem) throw_kem(env, kem_err_nomem, "kem_object_tracking_run");
        return 0;
    }
    kem_object_tracking_result results[kMaxResults];
    int n = kem_object_tracking_run(t->handle, &call.image, results, kMaxResults);
    call.access.release();
    if (n < 0) {
        throw_kem(env, n, "kem_object_tracking_run");
        return 0;
    }
    jint values[kMaxResults * 7];
    for (int i = 0; i < n; ++i) {
        const kem_object_tracking_result& r = results[i];
        jint* v = values + i * 7;
        v[0] = r.object_id;
        v[1] = r.is_tracked;
        v[2] = r.confidence;
        v[3] = r.rect.left;
        v[4] = r.rect.top;
        v[5] = r.rect.right;
        v[6] = r.rect.bottom;
    }
    if (n > 0) env->SetIntArrayRegion(out, 0, n * 7, values);
    return n;
}

JNIEXPORT jint JNICALL Java_org_kem_Tracker_nativeLastFrameInPlace(JNIEnv* env, jobject, jlong handle) {
    JniTracker* t = tracker_of(env, handle);
    return t ? t->last_in_place : 0;
}

JNIEXPORT jbyteArray JNICALL Java_org_kem_Tracker_nativeLastGatheredFrame(JNIEnv* env, jobject, jlong handle) {
    JniTracker* t = tracker_of(env, handle);
    if (!t || t->last_in_place || t->frame_bytes == 0) return nullptr;
    jbyteArray out = env->NewByteArray(static_cast<jsize>(t->frame_bytes));
    if (out)
        env->SetByteArrayRegion(out, 0, static_cast<jsize>(t->frame_bytes), reinterpret_cast<jbyte*>(t->frame.data()));
    return out;
}

JNIEXPORT void JNICALL Java_org_kem_Native_setLogHandler(JNIEnv* env, jclass, jobject handler) {
    jobject global = handler ? env->NewGlobalRef(handler) : nullptr;
    if (handler && !global) return;  // OutOfMemoryError pending
    jobject old;
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        old = g_log_handler;
        g_log_handler = global;
    }
    if (old) env->DeleteGlobalRef(old);
    kem_log_set_external_debug(global ? log_debug : nullptr);
    kem_log_set_external_info(global ? log_info : nullptr);
    kem_log_set_external_warning(global ? log_warning : nullptr);
    kem_log_set_external_error(global ? log_error : nullptr);
}

JNIEXPORT void JNICALL Java_org_kem_Native_setLogEnabled(JNIEnv*, jclass, jboolean enabled) {
    if (enabled) kem_log_enable();
    else kem_log_disable();
}

}  // extern "C"
