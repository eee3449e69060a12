// Loader of the GPU media runtime: opens the library and resolves its two
// device entry points, which the caller then uses.
#include "kem/kem_gpx.h"
#include "kem/kem_platform.h"
#include "report.h"

namespace {
constexpr const char* kRuntimeLibrary = "kxhost32.so";
constexpr const char* kCreateDevice = "CreateKxDevice";
constexpr const char* kDestroyDevice = "DestroyKxDevice";
}  // namespace

extern "C" KEM_API void kem_gpx_unload(kem_gpx_context_t* context) {
    if (!context) return;
    kem_platform_dlclose(context->library);
    context->library = nullptr;
    context->create_device = nullptr;
    context->destroy_device = nullptr;
}

extern "C" KEM_API kem_err kem_gpx_load(kem_gpx_context_t* context) {
    KEM_REFUSE_IF(!context, kem_err_invalid_argument);
    // The fields are only written: a context may arrive uninitialised.
    context->library = kem_platform_dlopen(kRuntimeLibrary);
    context->create_device = nullptr;
    context->destroy_device = nullptr;
    if (!context->library) {
        KEM_EXCEPTION(kem_err_not_supported, "");
        kem_gpx_unload(context);
        return kem_err_not_supported;
    }
    context->create_device = kem_platform_dlsym(context->library, kCreateDevice);
    context->destroy_device = kem_platform_dlsym(context->library, kDestroyDevice);
    if (!context->create_device || !context->destroy_device) {
        KEM_EXCEPTION(kem_err_not_supported, "");
        kem_gpx_unload(context);
        return kem_err_not_supported;
    }
    return kem_success;
}
