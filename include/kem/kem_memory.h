/* Allocation wrappers and bounded copies. */
#ifndef KEM_MEMORY_H
#define KEM_MEMORY_H

#include <stdint.h>
#include "kem_export.h"

KEM_BEGIN_DECLS

/* The C heap functions with their contracts: an empty pointer on failure. */
KEM_API void* kem_malloc(uint32_t size);
KEM_API void* kem_realloc(void* ptr, uint32_t size);
KEM_API void* kem_calloc(uint32_t count, uint32_t size);
KEM_API void kem_free(void* ptr);

/* A block of at least size bytes whose address is a multiple of alignment.
 * alignment must be a power of two from 1 to 32768; any other value gives an
 * empty pointer. Release with kem_free_aligned. */
KEM_API void* kem_malloc_aligned(uint32_t size, uint32_t alignment);
/* As kem_malloc_aligned, zero-filled, with room for count * size bytes. */
KEM_API void* kem_calloc_aligned(uint32_t count, uint32_t size, uint32_t alignment);
/* Releases a block of kem_malloc_aligned / kem_calloc_aligned. */
KEM_API void kem_free_aligned(void* ptr);

/* Copies min(dst_size, count) bytes. */
KEM_API void kem_memcpy_s(void* dst, uint32_t dst_size, const void* src, uint32_t count);
/* strncpy with n = min(dst_size, count): no terminator when src has n or more characters. */
KEM_API void kem_strncpy_s(char* dst, uint32_t dst_size, const char* src, uint32_t count);

KEM_END_DECLS

#endif
