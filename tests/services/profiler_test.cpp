/*
 * Checks the slot profiler's arithmetic, its printed table and its timestamp line against a clock
 * that the tests set by hand. The fixture installs this clock and resets the slots, which outlive
 * a single test. set_now moves the time between start and stop calls, so durations are exact, and
 * the output is read back from a log capture or from g_sink_lines. The time must be set before the
 * profiler call that is to read it.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_prof.h"
#include "support/prof_clock.h"

namespace {

kem::time_of_day g_now;
kem::time_of_day fake_clock() { return g_now; }
void set_now(long s, long us) { g_now = {s, us}; }

std::vector<std::string> g_sink_lines;
void sink(const char* format, va_list args) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, format, args);
    g_sink_lines.push_back(buf);
}

class Profiler : public testing::Test {
protected:
    void SetUp() override {
        kem::prof_set_clock(fake_clock);
        // Calls left in a slot by an earlier test would add rows to the table and upset the line
        // counts.
        for (int i = 0; i < KEM_PROF_SLOTS; ++i) kem_prof_set(i);
        g_sink_lines.clear();
    }
    void TearDown() override { kem::prof_set_clock(nullptr); }

    // Two measurements of 1500 and 500 microseconds in one slot.
    static void measure_example(int slot) {
        set_now(100, 999000);
        kem_prof_go_label(slot, "decode");
        set_now(101, 500);  // across a second boundary: 1500 us
        EXPECT_EQ(kem_prof_stop(slot), 1);
        set_now(200, 0);
        // Starts without a label: the slot keeps "decode" from the first start, as the expected
        // line shows.
        kem_prof_go(slot);
        set_now(200, 500);
        EXPECT_EQ(kem_prof_stop(slot), 2);
    }
};

// What measure_example(3) adds up to: 1500 + 500 us = 2.000 ms in 2 calls, hence an average of
// 1.000 ms.
const char* kExampleLine =
    "[  3] CALL_CNT(    2) ACC_TIME(    2.000), MIN(    0.500), MAX(    1.500) AVG(    1.000ms) - decode";

}  // namespace

TEST_F(Profiler, PrintsOnlySlotsWithCalls) {
    measure_example(3);
    set_now(5, 0);
    kem_prof_go_label(7, "never stopped");  // a count of 0: not shown
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_prof_print(), 0);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"I] ================= prof =================",
                                                     std::string("I] ") + kExampleLine,
                                                     "I] ========================================"}));
}

TEST_F(Profiler, PrintsThroughCallerSink) {
    measure_example(3);
    kemtest::LogCapture cap;
    EXPECT_EQ(kem_prof_print_logfunc(sink), 0);
    // A caller's sink replaces the log, and its lines come without the "I] " prefix.
    EXPECT_TRUE(cap.entries().empty());
    EXPECT_EQ(g_sink_lines, (std::vector<std::string>{"================= prof log func =================",
                                                      kExampleLine,
                                                      "================================================="}));
    EXPECT_EQ(kem_prof_print_logfunc(nullptr), 0);
}

TEST_F(Profiler, SetClearsAndStopWithoutStartMeasuresFromZero) {
    measure_example(3);
    kem_prof_set(3);
    set_now(0, 250);
    EXPECT_EQ(kem_prof_stop(3), 1);  // from stamp 0
    kemtest::LogCapture cap;
    kem_prof_print();
    // Header, one row and footer.
    ASSERT_EQ(cap.lines().size(), 3u);
    EXPECT_EQ(cap.lines()[1],
              "I] [  3] CALL_CNT(    1) ACC_TIME(    0.250), MIN(    0.250), MAX(    0.250) AVG(    0.250ms) - ");
}

TEST_F(Profiler, LabelsAndSlotRange) {
    // A label of 300 characters or more keeps its first 300.
    const std::string label(350, 'x');
    kem_prof_go_label(999, label.c_str());
    kem_prof_stop(999);
    kem_prof_go_label(999, nullptr);  // keeps the label
    kem_prof_stop(999);
    // Slots outside 0 ... 999 are ignored.
    EXPECT_EQ(kem_prof_go(1000), 0);
    EXPECT_EQ(kem_prof_stop(1000), 0);
    EXPECT_EQ(kem_prof_stop(-1), 0);
    EXPECT_EQ(kem_prof_set(-5), 0);
    kemtest::LogCapture cap;
    kem_prof_print();
    // A single row for slot 999 shows that the calls with slots out of range opened none.
    ASSERT_EQ(cap.lines().size(), 3u);
    EXPECT_EQ(cap.lines()[1].substr(0, 20), "I] [999] CALL_CNT(  ");
    // 303 characters are the 3 of " - " and the 300 kept from the label.
    EXPECT_EQ(cap.lines()[1].substr(cap.lines()[1].size() - 303), " - " + label.substr(0, 300));
}

TEST_F(Profiler, TimestampRoundsIntoTheNextSecond) {
    // Seconds and microseconds become milliseconds, rounded to the nearest: 1234 s and 999500 us
    // are 1234999.5, printed as 1235000, while 999499 us stays at 1234999.
    const struct { long s, us; const char* line; } cases[] = {
        {1234, 999500, "I] @@### [mark] 1235000 - 7"},
        {1234, 999999, "I] @@### [mark] 1235000 - 7"},
        {1234, 999499, "I] @@### [mark] 1234999 - 7"},
        {1234, 5400, "I] @@### [mark] 1234005 - 7"},
        {1234, 0, "I] @@### [mark] 1234000 - 7"},
    };
    for (const auto& c : cases) {
        set_now(c.s, c.us);
        kemtest::LogCapture cap;
        kem_prof_print_timestamp("mark", 7);
        ASSERT_EQ(cap.lines().size(), 1u);
        EXPECT_EQ(cap.lines()[0], c.line) << c.us;
    }
}
