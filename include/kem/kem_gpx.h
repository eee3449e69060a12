/* Loader of the GPU media runtime library ("kxhost32.so"). */
#ifndef KEM_GPX_H
#define KEM_GPX_H

#include "kem_export.h"
#include "kem_error.h"

KEM_BEGIN_DECLS

/* An opened runtime: the library handle and the addresses of its two device
 * entry points. All three are empty when nothing is loaded. kem never calls the
 * entry points itself. */
typedef struct kem_gpx_context_t {
    void* library;
    void* create_device;  /* "CreateKxDevice" */
    void* destroy_device; /* "DestroyKxDevice" */
} kem_gpx_context_t;

/* Opens "kxhost32.so" through the loader's search path and resolves both entry
 * points. kem_err_invalid_argument for an empty context; kem_err_not_supported
 * when the library or either entry point is missing, the context then cleared.
 * The context's previous contents are overwritten, not released: unload a
 * loaded context before loading it again. */
KEM_API kem_err kem_gpx_load(kem_gpx_context_t* context);
/* Closes the library and clears the context; an empty context is ignored. */
KEM_API void kem_gpx_unload(kem_gpx_context_t* context);

KEM_END_DECLS

#endif
