// Nearest-neighbour whole-frame downscalers with 10-bit fixed-point steps.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "frame_resize.h"
#include "kem/kem_tracker.h"
#include "support/cpu.h"
#include "support/report.h"

using kem::tracker::gather_chunk;

namespace {

// size * 1024 must stay within a signed 32-bit integer.
constexpr int kMaxSide = 0x7fffffff / 1024;

// Columns (or chroma pairs) per block of the position tables.
constexpr int kBlock = 1024;

bool sizes_out_of_range(int dw, int dh, int sw, int sh) {
    return sw > kMaxSide || sh > kMaxSide || dw > kMaxSide || dh > kMaxSide;
}

// Frames arrive cold: the source bytes of a row a few rows ahead are asked
// for while the current one is copied (a hint only, nothing is read).
constexpr int kAhead = 4;

inline void prefetch_span(const uint8_t* first, uint32_t bytes) {
    for (uint32_t o = 0; o < bytes; o += 64) __builtin_prefetch(first + o);
    __builtin_prefetch(first + bytes - 1);
}

bool use_gather() {
#if defined(__i386__) || defined(__x86_64__)
    return kem::cpu_level() >= kem::cpu_level_ssse3;
#elif defined(KEM_CPU_ARM)
    return kem::cpu_level() >= kem::cpu_level_neon;
#else
    return false;
#endif
}

// Shuffle chunks for the first units of a row: unit u (of `unit` bytes) comes
// from source byte offset[u]. Chunks of eight bytes where the step allows,
// else of four. Only a leading run of chunks whose sixteen source bytes lie
// within the row's `row_bytes` can be taken; the rest of the units are copied
// one by one.
struct gather_plan {
    int chunks = 0;     // number of chunks
    int bytes = 8;      // bytes per chunk
    int units() const { return chunks * bytes; }  // bytes covered (divide by the unit size for units)
};

gather_plan plan_chunks(const uint32_t* offset, int units, int unit, uint32_t row_bytes, gather_chunk* chunks) {
    gather_plan plan;
    for (int bytes : {8, 4}) {
        const int per_chunk = bytes / unit;
        int n = 0;
        for (; (n + 1) * per_chunk <= units; ++n) {
            const uint32_t* o = offset + n * per_chunk;
            if (o[0] + 16 > row_bytes || o[per_chunk - 1] + unit - o[0] > 16) break;
            chunks[n].base = o[0];
            for (int j = 0; j < 8; ++j) chunks[n].mask[j] = j < bytes ? static_cast<uint8_t>(o[j / unit] - o[0] + j % unit) : 0;
        }
        plan.chunks = n;
        plan.bytes = bytes;
        if (n > 0) break;
    }
    return plan;
}

void gather_chunks(uint8_t* drow, const uint8_t* srow, const gather_chunk* chunks, const gather_plan& plan) {
#if defined(__i386__) || defined(__x86_64__)
    if (plan.bytes == 8)
        kem::tracker::gather_chunks_ssse3(drow, srow, chunks, plan.chunks);
    else
        kem::tracker::gather_chunks4_ssse3(drow, srow, chunks, plan.chunks);
#elif defined(KEM_CPU_ARM)
    if (plan.bytes == 8)
        kem::tracker::gather_chunks_neon(drow, srow, chunks, plan.chunks);
    else
        kem::tracker::gather_chunks4_neon(drow, srow, chunks, plan.chunks);
#else
    (void)drow, (void)srow, (void)chunks, (void)plan;
#endif
}

}  // namespace

extern "C" KEM_API kem_err resize_nv12(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src,
                                       int src_width, int src_height) {
    KEM_REFUSE_IF(!dst || !src || dst_width < 0 || dst_height < 0 || src_width < 0 || src_height < 0,
                  kem_err_invalid_argument);
    if (dst_width == 0 || dst_height == 0) return kem_success;
    KEM_REFUSE_IF(src_width == 0 || src_height == 0 || sizes_out_of_range(dst_width, dst_height, src_width, src_height),
                  kem_err_invalid_argument);

    const int32_t step_x = (src_width * 1024) / dst_width;
    const int32_t step_y = (src_height * 1024) / dst_height;

    // Source column of every destination column, worked out once for all rows
    // (in blocks, so that the table stays small).
    uint32_t cols[kBlock];
    // With SSSE3 or NEON, runs of eight or four bytes (chroma pairs) whose sources lie
    // within sixteen bytes are shuffled out of one load.
    const bool gather = use_gather();
    gather_chunk chunks[kBlock / 2];
    for (int c0 = 0; c0 < dst_width; c0 += kBlock) {
        const int n = dst_width - c0 < kBlock ? dst_width - c0 : kBlock;
        uint32_t acc = static_cast<uint32_t>(c0) * static_cast<uint32_t>(step_x);
        for (int c = 0; c < n; ++c, acc += static_cast<uint32_t>(step_x)) cols[c] = acc >> 10;
        const gather_plan plan =
            gather ? plan_chunks(cols, n, 1, static_cast<uint32_t>(src_width), chunks) : gather_plan();
        const uint32_t span = cols[n - 1] - cols[0] + 1;
        for (int r = 0; r < dst_height; ++r) {
            const uint8_t* srow =
                src + static_cast<size_t>((static_cast<uint32_t>(r) * static_cast<uint32_t>(step_y)) >> 10) * src_width;
            if (r + kAhead < dst_height)
                prefetch_span(src + static_cast<size_t>((static_cast<uint32_t>(r + kAhead) * static_cast<uint32_t>(step_y)) >> 10) * src_width + cols[0], span);
            uint8_t* drow = dst + static_cast<size_t>(r) * dst_width + c0;
            int c = plan.units();
            if (plan.chunks) gather_chunks(drow, srow, chunks, plan);
            for (; c + 4 <= n; c += 4) {
                drow[c] = srow[cols[c]];
                drow[c + 1] = srow[cols[c + 1]];
                drow[c + 2] = srow[cols[c + 2]];
                drow[c + 3] = srow[cols[c + 3]];
            }
            for (; c < n; ++c) drow[c] = srow[cols[c]];
        }
    }

    const uint8_t* schroma = src + static_cast<size_t>(src_width) * src_height;
    uint8_t* dchroma = dst + static_cast<size_t>(dst_width) * dst_height;
    const int crows = (dst_height + 1) / 2;
    const int pairs = (dst_width + 1) / 2;
    // Even widths on both sides: every pair is inside both rows, both bytes move.
    const bool whole_pairs = (dst_width & 1) == 0 && (src_width & 1) == 0;
    for (int p0 = 0; p0 < pairs; p0 += kBlock) {
        const int n = pairs - p0 < kBlock ? pairs - p0 : kBlock;
        uint32_t acc = static_cast<uint32_t>(p0) * static_cast<uint32_t>(step_x);
        for (int p = 0; p < n; ++p, acc += static_cast<uint32_t>(step_x)) {
            uint32_t sp = acc >> 10;
            if (2 * sp + 1 >= static_cast<uint32_t>(src_width)) sp = (src_width - 1) / 2;  // odd source rows
            cols[p] = sp;
        }
        gather_plan plan;
        if (gather && whole_pairs) {
            uint32_t offset[kBlock];
            for (int p = 0; p < n; ++p) offset[p] = 2 * cols[p];
            plan = plan_chunks(offset, n, 2, static_cast<uint32_t>(src_width), chunks);
        }
        const uint32_t span = 2 * (cols[n - 1] - cols[0]) + 2;
        for (int k = 0; k < crows; ++k) {
            const uint8_t* srow =
                schroma + static_cast<size_t>((static_cast<uint32_t>(k) * static_cast<uint32_t>(step_y)) >> 10) * src_width;
            if (k + kAhead < crows)
                prefetch_span(schroma + static_cast<size_t>((static_cast<uint32_t>(k + kAhead) * static_cast<uint32_t>(step_y)) >> 10) * src_width + 2 * cols[0], span);
            uint8_t* drow = dchroma + static_cast<size_t>(k) * dst_width + 2 * static_cast<size_t>(p0);
            if (whole_pairs) {
                if (plan.chunks) gather_chunks(drow, srow, chunks, plan);
                for (int p = plan.units() / 2; p < n; ++p) std::memcpy(drow + 2 * p, srow + 2 * cols[p], 2);
                continue;
            }
            for (int p = 0; p < n; ++p) {
                const uint32_t sp = cols[p];
                const uint8_t* sv = srow + 2 * sp;
                drow[2 * p] = sv[0];
                // An odd destination row has room for the U byte of its last pair only.
                if (2 * (p0 + p) + 1 >= dst_width) continue;
                // The last pair of an odd source row has no V byte in the row:
                // it takes the V of the pair before (a row one byte wide has none).
                if (2 * sp + 1 < static_cast<uint32_t>(src_width))
                    drow[2 * p + 1] = sv[1];
                else
                    drow[2 * p + 1] = sp > 0 ? sv[-1] : 128;
            }
        }
    }
    return kem_success;
}

extern "C" KEM_API kem_err resize_yuy2(uint8_t* dst, int dst_width, int dst_height, const uint8_t* src,
                                       int src_width, int src_height) {
    KEM_REFUSE_IF(!dst || !src || dst_width < 0 || dst_height < 0 || src_width < 0 || src_height < 0,
                  kem_err_invalid_argument);
    if (dst_width == 0 || dst_height == 0) return kem_success;
    KEM_REFUSE_IF(src_width == 0 || src_height == 0 || sizes_out_of_range(dst_width, dst_height, src_width, src_height),
                  kem_err_invalid_argument);

    const int32_t step_x = (src_width * 1024) / dst_width;
    const int32_t step_y = (src_height * 1024) / dst_height;
    const int groups = (dst_width + 1) / 2;
    // Byte offset and length of every destination group's source group,
    // worked out once for all rows (in blocks). Odd widths: the last group of a
    // row is only half inside it; only what fits is copied. Lengths only fall
    // below 4 at the end of a row, so the groups before `whole` are whole.
    uint32_t offset[kBlock];
    uint8_t length[kBlock];
    for (int k0 = 0; k0 < groups; k0 += kBlock) {
        const int n = groups - k0 < kBlock ? groups - k0 : kBlock;
        int whole = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t k = static_cast<uint32_t>(k0 + i);
            const uint32_t g = (2u * k * static_cast<uint32_t>(step_x)) >> 11;
            const uint32_t sbytes = 2u * static_cast<uint32_t>(src_width) - 4u * g;
            const uint32_t dbytes = 2u * static_cast<uint32_t>(dst_width) - 4u * k;
            uint32_t len = sbytes < 4 ? sbytes : 4;
            if (dbytes < len) len = dbytes;
            offset[i] = 4u * g;
            length[i] = static_cast<uint8_t>(len);
            if (len == 4 && whole == i) whole = i + 1;
        }
        const uint32_t span = offset[n - 1] - offset[0] + length[n - 1];
        for (int r = 0; r < dst_height; ++r) {
            const uint8_t* srow =
                src + static_cast<size_t>((static_cast<uint32_t>(r) * static_cast<uint32_t>(step_y)) >> 10) * 2 * src_width;
            if (r + kAhead < dst_height)
                prefetch_span(src + static_cast<size_t>((static_cast<uint32_t>(r + kAhead) * static_cast<uint32_t>(step_y)) >> 10) * 2 * src_width + offset[0], span);
            uint8_t* drow = dst + static_cast<size_t>(r) * 2 * dst_width + 4 * static_cast<size_t>(k0);
            for (int i = 0; i < whole; ++i) std::memcpy(drow + 4 * i, srow + offset[i], 4);
            for (int i = whole; i < n; ++i) std::memcpy(drow + 4 * i, srow + offset[i], length[i]);
        }
    }
    return kem_success;
}
