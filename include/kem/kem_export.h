/* Export macro and C linkage helpers shared by every public kem header. */
#ifndef KEM_EXPORT_H
#define KEM_EXPORT_H

#if defined(_WIN32)
#define KEM_API __declspec(dllexport)
#elif defined(__GNUC__)
#define KEM_API __attribute__((visibility("default")))
#else
#define KEM_API
#endif

#ifdef __cplusplus
#define KEM_BEGIN_DECLS extern "C" {
#define KEM_END_DECLS }
#else
#define KEM_BEGIN_DECLS
#define KEM_END_DECLS
#endif

#endif
