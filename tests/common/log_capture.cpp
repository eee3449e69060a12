/*
 * Installs a log writer that appends each entry to one global list, and resets the writer to null
 * on destruction. All captures share that list, so they must not overlap: a second one empties it,
 * and the first to end stops the recording.
 */
#include "log_capture.h"

#include "support/platform_internal.h"

namespace kemtest {
namespace {
std::vector<log_entry> g_entries;
void writer(int priority, const char* tag, const char* line) { g_entries.push_back({priority, tag, line}); }
}  // namespace

LogCapture::LogCapture() {
    g_entries.clear();
    kem::platform_set_log_writer(writer);
}
LogCapture::~LogCapture() { kem::platform_set_log_writer(nullptr); }
const std::vector<log_entry>& LogCapture::entries() const { return g_entries; }
std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    for (const auto& e : g_entries) out.push_back(e.line);
    return out;
}
bool LogCapture::contains(const std::string& needle) const {
    for (const auto& e : g_entries)
        if (e.line.find(needle) != std::string::npos) return true;
    return false;
}
void LogCapture::clear() { g_entries.clear(); }
}  // namespace kemtest
