// The loader against a stand-in runtime on the search path. Run by ctest with
// LD_LIBRARY_PATH pointing at the full or the partial stand-in and
// KEM_FAKE_KXHOST naming which one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/log_capture.h"
#include "kem/kem_gpx.h"

namespace {
std::string variant() {
    const char* v = std::getenv("KEM_FAKE_KXHOST");
    return v ? v : "";
}
}  // namespace

TEST(GpxRuntime, LoadsWhenBothEntryPointsResolve) {
    if (variant() != "full") GTEST_SKIP() << "runs with the full stand-in";
    kem_gpx_context_t ctx{};
    ASSERT_EQ(kem_gpx_load(&ctx), kem_success);
    ASSERT_NE(ctx.library, nullptr);
    ASSERT_NE(ctx.create_device, nullptr);
    ASSERT_NE(ctx.destroy_device, nullptr);
    // The addresses are the stand-in's own entry points.
    void* device = reinterpret_cast<void* (*)()>(ctx.create_device)();
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(void*)>(ctx.destroy_device)(device), 0);

    kem_gpx_unload(&ctx);
    EXPECT_EQ(ctx.library, nullptr);
    EXPECT_EQ(ctx.create_device, nullptr);
    EXPECT_EQ(ctx.destroy_device, nullptr);
}

TEST(GpxRuntime, MissingEntryPointLeavesContextCleared) {
    if (variant() != "partial") GTEST_SKIP() << "runs with the partial stand-in";
    kem_gpx_context_t ctx{};
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_gpx_load(&ctx), kem_err_not_supported);
    EXPECT_EQ(ctx.library, nullptr);
    EXPECT_EQ(ctx.create_device, nullptr);
    EXPECT_EQ(ctx.destroy_device, nullptr);
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].find("E] KEM_EXCEPTION(kem_err_not_supported)  @ kem_gpx_load():"), 0u);
}
