/*
 * Pins the names of the error codes and the wording of the report lines written by the KEM_REFUSE,
 * KEM_TRY and KEM_ASSERT_RETURN macros. Small static functions trigger the macros, and the tests
 * match the captured lines by pattern, because the digits at their end change when code moves.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/log_capture.h"
#include "kem/kem_error.h"
#include "support/report.h"

TEST(ErrorNames, EveryCodeAndUnknown) {
    // The named codes run from 0 down to -8; the values just outside, -9 and 1, and the extreme
    // INT32_MIN fall back to the unknown name.
    const struct { kem_err code; const char* name; } cases[] = {
        {0, "kem_success"}, {-1, "kem_err_general"}, {-2, "kem_err_not_supported"},
        {-3, "kem_err_invalid_argument"}, {-4, "kem_err_out_of_bound"}, {-5, "kem_err_interrupted"},
        {-6, "kem_err_invalid_status"}, {-7, "kem_err_nomem"}, {-8, "kem_err_database_full"},
        {-9, "kem_err_unknown"}, {1, "kem_err_unknown"}, {INT32_MIN, "kem_err_unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(kem_err_to_string(c.code), c.name) << c.code;
}

static kem_err refuse_something() { KEM_REFUSE(kem_err_invalid_argument); }
// One failure gives two lines: the refusing function reports first, then KEM_TRY in this caller.
static kem_err fail_a_call() {
    kem_err rc;
    KEM_TRY(rc, refuse_something(), "from refuse_something()");
    return rc;
}
// The parameter's name is part of the expected text, as the macro prints its condition as written.
static kem_err assert_something(int i2r) {
    KEM_ASSERT_RETURN(i2r != 0);
    return kem_success;
}

TEST(ReportLines, ExceptionChainInnermostFirst) {
    kemtest::LogCapture cap;
    EXPECT_EQ(fail_a_call(), kem_err_invalid_argument);
    ASSERT_EQ(cap.entries().size(), 2u);
    // Empty "from" field: two blanks between ")" and "@".
    EXPECT_TRUE(std::regex_match(cap.lines()[0],
                                 std::regex(R"(E\] KEM_EXCEPTION\(kem_err_invalid_argument\)  @ refuse_something\(\):\d+)")))
        << cap.lines()[0];
    EXPECT_TRUE(std::regex_match(
        cap.lines()[1],
        std::regex(R"(E\] KEM_EXCEPTION\(kem_err_invalid_argument\) from refuse_something\(\) @ fail_a_call\(\):\d+)")))
        << cap.lines()[1];
    EXPECT_EQ(cap.entries()[0].priority, 6);
    EXPECT_EQ(cap.entries()[0].tag, "KEM");
}

TEST(ReportLines, AssertionLineHasConditionGluedToKeyword) {
    kemtest::LogCapture cap;
    EXPECT_EQ(assert_something(0), kem_err_general);
    ASSERT_EQ(cap.entries().size(), 1u);
    EXPECT_TRUE(std::regex_match(cap.lines()[0],
                                 std::regex(R"(E\] KEM_ASSERTi2r != 0 FAILED @ assert_something\(\):\d+)")))
        << cap.lines()[0];
}
