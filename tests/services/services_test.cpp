/*
 * Checks small service functions through their results: version comparison and selection, the
 * property, time and dynamic loading wrappers, and the GPU runtime loader when its library cannot
 * be found. The version tests work on local tables and need no setup. The property test shares an
 * in-process table with the rest of the program, so it clears the table before filling it and
 * again at the end. The loader tests capture the log, because a failed load must both return a
 * code and write one error line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "common/log_capture.h"
#include "kem/kem_gpx.h"
#include "kem/kem_platform.h"
#include "kem/kem_prof.h"
#include "kem/kem_version.h"
#include "support/prof_clock.h"
#include "support/property_table.h"

// ---- versions ----

TEST(Version, CompareIgnoresPatchMatchingNeedsAllThree) {
    // Each row gives two versions, the expected sign of the comparison and whether they match.
    // Major decides before minor, so 0.65535 is older than 1.0. Versions 1.2.9 and 1.2.0 compare
    // equal but do not match, and the last row shows that the fourth field and the text count for
    // neither.
    const struct { kem_version a, b; int compare, match; } cases[] = {
        {{1, 2, 9, 0, "a"}, {1, 2, 0, 0, "b"}, 0, 0},  {{1, 3, 0, 0, ""}, {1, 2, 9, 0, ""}, 1, 0},
        {{1, 2, 9, 0, ""}, {1, 3, 0, 0, ""}, -1, 0},   {{2, 0, 0, 0, ""}, {1, 9, 9, 0, ""}, 1, 0},
        {{0, 65535, 0, 0, ""}, {1, 0, 0, 0, ""}, -1, 0}, {{1, 2, 9, 5, "x"}, {1, 2, 9, 0, "y"}, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kem_version_compare(&c.a, &c.b), c.compare) << c.a.major << "." << c.a.minor << "." << c.a.patch;
        EXPECT_EQ(kem_version_is_matching(&c.a, &c.b), c.match);
    }
    // A null version compares as equal and never as a match.
    kem_version v{1, 0, 0, 0, nullptr};
    EXPECT_EQ(kem_version_compare(nullptr, &v), 0);
    EXPECT_EQ(kem_version_compare(&v, nullptr), 0);
    EXPECT_EQ(kem_version_is_matching(&v, nullptr), 0);
}

TEST(Version, VarietySelection) {
    const kem_version v120{1, 2, 0, 0, "first 1.2"}, v129{1, 2, 9, 0, "second 1.2"}, v130{1, 3, 0, 0, "1.3"};
    kem_version_variety e[] = {{&v120, nullptr}, {&v129, nullptr}, {&v130, nullptr}, {&v129, nullptr}};

    EXPECT_EQ(kem_version_variety_get_latest(e, 2), &e[0]);  // equal major and minor: the first
    EXPECT_EQ(kem_version_variety_get_latest(e, 4), &e[2]);
    EXPECT_EQ(kem_version_variety_get_latest(e + 1, 1), &e[1]);
    EXPECT_EQ(kem_version_variety_get_latest(nullptr, 3), nullptr);
    EXPECT_EQ(kem_version_variety_get_latest(e, 0), nullptr);

    // Entries 1 and 3 hold the same version, so the address shows that the earlier one wins.
    EXPECT_EQ(kem_version_variety_get_matching(&v129, e, 4), &e[1]);  // the first match
    const kem_version v125{1, 2, 5, 0, ""};
    EXPECT_EQ(kem_version_variety_get_matching(&v125, e, 4), nullptr);
    EXPECT_EQ(kem_version_variety_get_matching(nullptr, e, 4), nullptr);
    EXPECT_EQ(kem_version_variety_get_matching(&v129, e, -1), nullptr);

    EXPECT_EQ(kem_version_variety_get_matching_or_latest(&v129, e, 4), &e[1]);
    // 1.2.5 has no exact match, so the choice falls back to the latest entry, 1.3.
    EXPECT_EQ(kem_version_variety_get_matching_or_latest(&v125, e, 4), &e[2]);
    EXPECT_EQ(kem_version_variety_get_matching_or_latest(&v125, nullptr, 4), nullptr);

    // An entry without a version compares equal to any other, and the earliest
    // of equals wins: a missing first version is never replaced, a version
    // before it only by a strictly newer one.
    kem_version_variety holes[] = {{nullptr, nullptr}, {&v120, nullptr}, {nullptr, nullptr}, {&v130, nullptr}};
    // Expected results are addresses and not versions, since two entries without a version could
    // not be told apart otherwise.
    const struct {
        kem_version_variety* entries;
        int count;
        const kem_version_variety* latest;
    } latest_cases[] = {
        {holes, 2, &holes[0]},      // no version, then 1.2: the first
        {holes, 3, &holes[0]},
        {holes, 4, &holes[0]},      // 1.3 meets the missing version, not 1.2
        {holes + 1, 3, &holes[3]},  // 1.2, no version, 1.3: 1.3 is newer than 1.2
        {holes + 1, 2, &holes[1]},  // 1.2, then no version: the first
        {holes + 2, 1, &holes[2]},
    };
    for (const auto& c : latest_cases)
        EXPECT_EQ(kem_version_variety_get_latest(c.entries, c.count), c.latest)
            << "from entry " << (c.entries - holes) << ", " << c.count << " entries";
    // The matching search steps over the entry without a version and finds 1.2 behind it.
    EXPECT_EQ(kem_version_variety_get_matching(&v120, holes, 3), &holes[1]);
    // 1.2.5 matches neither entry, and the fallback then picks the missing version, as it comes
    // first.
    EXPECT_EQ(kem_version_variety_get_matching_or_latest(&v125, holes, 2), &holes[0]);
}

// ---- platform wrappers ----

TEST(PlatformProperty, ReadsTheInProcessTable) {
    kem::property_table_clear();
    ASSERT_TRUE(kem::property_table_set("ro.kem.level", "3"));
    ASSERT_TRUE(kem::property_table_set("ro.kem.name", "tracker"));
    char value[KEM_PROPERTY_VALUE_MAX];
    // The return value is the length of the text without its terminator: 7 for "tracker".
    EXPECT_EQ(kem_android_property_get("ro.kem.name", value), 7);
    EXPECT_STREQ(value, "tracker");
    EXPECT_EQ(kem_android_property_get("ro.kem.level", value), 1);
    EXPECT_STREQ(value, "3");

    // The old text shows that a missing property empties the buffer and does not leave it
    // untouched.
    std::strcpy(value, "stale");
    EXPECT_EQ(kem_android_property_get("ro.kem.missing", value), 0);
    EXPECT_STREQ(value, "");

    ASSERT_TRUE(kem::property_table_set("ro.kem.name", "x"));  // replaced
    EXPECT_EQ(kem_android_property_get("ro.kem.name", value), 1);
    ASSERT_TRUE(kem::property_table_set("ro.kem.name", ""));  // removed
    EXPECT_EQ(kem_android_property_get("ro.kem.name", value), 0);
    EXPECT_EQ(kem_android_property_get("ro.kem.level", value), 1);

    // The table accepts 200 characters, and the read cuts them to the buffer, keeping one byte for
    // the terminator.
    const std::string longest(200, 'v');
    ASSERT_TRUE(kem::property_table_set("ro.kem.long", longest.c_str()));
    EXPECT_EQ(kem_android_property_get("ro.kem.long", value), KEM_PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(value), longest.substr(0, KEM_PROPERTY_VALUE_MAX - 1));

    // A name of 40 characters is refused by the table.
    EXPECT_FALSE(kem::property_table_set(std::string(40, 'n').c_str(), "1"));
    EXPECT_EQ(kem_android_property_get(nullptr, value), 0);
    EXPECT_EQ(kem_android_property_get("ro.kem.level", nullptr), 0);
    kem::property_table_clear();
    EXPECT_EQ(kem_android_property_get("ro.kem.level", value), 0);
}

TEST(PlatformTime, TimeAndSleep) {
    time_t stored = 0;
    const time_t before = std::time(nullptr);
    // The two readings of the standard clock bracket the wrapper's, so the test holds even when a
    // second passes in between.
    const time_t got = kem_time(&stored);
    EXPECT_EQ(got, stored);
    EXPECT_GE(got, before);
    EXPECT_LE(got, std::time(nullptr));
    EXPECT_GE(kem_time(nullptr), before);

    // The steady clock is immune to changes of the system time. Only a lower bound is checked,
    // because a sleep may last longer than asked.
    const auto start = std::chrono::steady_clock::now();
    kem_platform_sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    kem_platform_sleep(0);
}

TEST(PlatformDynamicLoading, OpenLookUpClose) {
    void* libc = kem_platform_dlopen("libc.so.6");
    ASSERT_NE(libc, nullptr);
    void* address = kem_platform_dlsym(libc, "strlen");
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(kem_platform_dlsym(libc, "kem_no_such_symbol"), nullptr);
    EXPECT_EQ(dlerror(), nullptr);  // the lookup leaves no error pending
    EXPECT_EQ(kem_platform_dlsym(nullptr, "strlen"), nullptr);
    EXPECT_EQ(kem_platform_dlsym(libc, nullptr), nullptr);
    // The handle is closed last, since the lookups above need it open. Closing null must simply
    // return.
    kem_platform_dlclose(libc);
    kem_platform_dlclose(nullptr);
    EXPECT_EQ(kem_platform_dlopen("/nonexistent/libkem-none.so"), nullptr);
}

// ---- GPU runtime loader (the library is not on this process's search path) ----

TEST(GpxLoader, MissingRuntimeLeavesContextCleared) {
    int dummy;
    // The fields start as non-null pointers, so finding null afterwards proves that the failed
    // load cleared them.
    kem_gpx_context_t ctx{&dummy, &dummy, &dummy};
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_gpx_load(&ctx), kem_err_not_supported);
    EXPECT_EQ(ctx.library, nullptr);
    EXPECT_EQ(ctx.create_device, nullptr);
    EXPECT_EQ(ctx.destroy_device, nullptr);
    ASSERT_EQ(cap.lines().size(), 1u);
    // A position of 0 means that the line begins with this text; what follows the colon is left
    // open.
    EXPECT_EQ(cap.lines()[0].find("E] KEM_EXCEPTION(kem_err_not_supported)  @ kem_gpx_load():"), 0u);
}

TEST(GpxLoader, EmptyContext) {
    kemtest::LogCapture cap;
    // Without a context there is nothing to clear, so the code differs from that of a missing
    // library.
    EXPECT_EQ(kem_gpx_load(nullptr), kem_err_invalid_argument);
    EXPECT_TRUE(cap.contains("KEM_EXCEPTION(kem_err_invalid_argument)  @ kem_gpx_load()"));
    kem_gpx_unload(nullptr);
}
