/*
 * Checks where log lines go: to the platform sink, which LogCapture records, or to a callback
 * installed per level, which collects into g_received. Callbacks and the on/off switch are global,
 * so the fixture resets them after each test. The dump tests write files into the working
 * directory and remove them again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_log.h"
#include "kem/kem_object_tracking.h"

namespace {

std::vector<std::string> g_received;
void collect(const char* format, va_list args) {
    // Larger than the 1500 characters of the long-line test, so that a cut seen there couldn't
    // come from this helper.
    char buf[4096];
    vsnprintf(buf, sizeof(buf), format, args);
    g_received.push_back(buf);
}

// Every test leaves the process-wide sinks and switch as it found them.
class Logging : public ::testing::Test {
protected:
    void SetUp() override { g_received.clear(); }
    void TearDown() override {
        kem_log_set_external_debug(nullptr);
        kem_log_set_external_info(nullptr);
        kem_log_set_external_warning(nullptr);
        kem_log_set_external_error(nullptr);
        // Needed because the test of the switch ends with logging disabled.
        kem_log_enable();
    }
    // As a fixture member it is built anew for each test, before SetUp, and starts without
    // entries.
    kemtest::LogCapture cap;
};

}  // namespace

TEST_F(Logging, PlatformSinkGetsPrefixPriorityAndTag) {
    kem_log_debug("d%d", 1);
    kem_log_info("i%s", "x");
    kem_log_warning("w");
    kem_log_error("e %d", 42);
    ASSERT_EQ(cap.entries().size(), 4u);
    // The priorities 3 to 6 are Android's debug, info, warning and error.
    const struct { int prio; const char* line; } expect[] = {{3, "D] d1"}, {4, "I] ix"}, {5, "W] w"}, {6, "E] e 42"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cap.entries()[i].priority, expect[i].prio);
        EXPECT_EQ(cap.entries()[i].line, expect[i].line);
        EXPECT_EQ(cap.entries()[i].tag, "KEM");
    }
}

TEST_F(Logging, LongLineCutForPlatformButWholeForCallback) {
    std::string long_text(1500, 'a');
    kem_log_info("%s", long_text.c_str());
    ASSERT_EQ(cap.entries().size(), 1u);
    // The cut leaves 1020 characters of text after the 3 of the prefix, 1023 in all.
    EXPECT_EQ(cap.entries()[0].line, "I] " + std::string(1020, 'a'));

    kem_log_set_external_info(collect);
    kem_log_info("%s", long_text.c_str());
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0], long_text);  // no prefix, nothing cut
    // Still the one entry from before: a callback takes the line instead of the platform sink, not
    // in addition to it.
    EXPECT_EQ(cap.entries().size(), 1u);
}

TEST_F(Logging, DisabledSwitchSilencesSinksCallbacksAndDump) {
    kem_log_set_external_error(collect);
    kem_log_disable();
    EXPECT_EQ(kem_log_enabled, 0);
    kem_log_error("x");
    kem_log_info("y");
    // Removes a file left by an earlier run, so that the failed open below proves that no dump was
    // written. The name is made of the first argument and the byte count.
    std::remove("5-4.raw");
    kem_log_dump(5, "abcd", 4);
    EXPECT_TRUE(g_received.empty());
    EXPECT_TRUE(cap.entries().empty());
    EXPECT_EQ(std::fopen("5-4.raw", "rb"), nullptr);
}

TEST_F(Logging, EmptyCallbackRestoresPlatformSink) {
    kem_log_set_external_info(collect);
    kem_log_info("to callback");
    kem_log_set_external_info(nullptr);
    kem_log_info("to platform");
    EXPECT_EQ(g_received.size(), 1u);
    ASSERT_EQ(cap.entries().size(), 1u);
    EXPECT_EQ(cap.entries()[0].line, "I] to platform");
}

TEST_F(Logging, ConfigInstallsOnlyNonEmptySinks) {
    EXPECT_EQ(kem_log_set_externals_from_config(nullptr), kem_err_invalid_argument);
    // Installed before the config, whose info sink is null. "info" must still arrive here, so a
    // null entry leaves the current callback alone.
    kem_log_set_external_info(collect);
    kem_object_tracking_config cfg;
    // Clears the sinks that aren't set below, as they would otherwise hold indeterminate pointers.
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.log_error = collect;
    EXPECT_EQ(kem_log_set_externals_from_config(&cfg), kem_success);
    kem_log_info("info");
    kem_log_error("error");
    kem_log_warning("warning");
    EXPECT_EQ(g_received, (std::vector<std::string>{"info", "error"}));
    ASSERT_EQ(cap.entries().size(), 1u);
    EXPECT_EQ(cap.entries()[0].line, "W] warning");
}

TEST_F(Logging, DumpWritesExactBytesAndEmptyFile) {
    unsigned char data[100];
    for (int i = 0; i < 100; ++i) data[i] = static_cast<unsigned char>(i);
    kem_log_dump(7, data, 100);
    std::ifstream f("7-100.raw", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(content.size(), 100u);
    EXPECT_EQ(std::memcmp(content.data(), data, 100), 0);
    std::remove("7-100.raw");

    kem_log_dump(8, data, 0);
    std::ifstream e("8-0.raw", std::ios::binary);
    // A dump of 0 bytes still creates its file; the end of file at the first peek shows that it is
    // empty.
    ASSERT_TRUE(e.good());
    EXPECT_EQ(e.peek(), std::char_traits<char>::eof());
    std::remove("8-0.raw");
}

TEST_F(Logging, LibraryInformationLines) {
    kem_log_print_library_information();
    ASSERT_EQ(cap.entries().size(), 3u);
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(cap.lines()[0].rfind("I] Engine build info [ name ] : kem", 0), 0u);
    EXPECT_EQ(cap.lines()[1].rfind("I] Engine build info [ date ] : ", 0), 0u);
    EXPECT_EQ(cap.lines()[2].rfind("I] Engine build info [ version ] : ", 0), 0u);
    EXPECT_NE(cap.lines()[2].find(" ("), std::string::npos);
}
