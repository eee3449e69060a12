/*
 * Hooks FFmpeg's logging and keeps the text of the latest error, once for the whole process and
 * once for a single watched object, so that callers can ask for it after a failed call. One mutex
 * guards all of this state, since the callback may run on decoder threads. Nothing is recorded
 * until ffmpeg_log_to_stderr has installed the callback.
 */
#include "ffmpeg_log.h"

#include <cstdio>
#include <mutex>

#if KEMTRACK_HAVE_FFMPEG
extern "C" {
#include <libavutil/log.h>
}
#endif

namespace kemtrack {

namespace {
std::mutex g_mutex;  // decoder threads log too
std::string g_last;
// Only compared with avcl, not dereferenced.
const void* g_watched = nullptr;
std::string g_watched_last;
bool g_show = false;

#if KEMTRACK_HAVE_FFMPEG
void callback(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char line[512];
    static int print_prefix = 1;
    // Taken before formatting because print_prefix is static and av_log_format_line updates it.
    std::lock_guard<std::mutex> lock(g_mutex);
    av_log_format_line(avcl, level, format, args, line, sizeof line, &print_prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (g_show) std::fprintf(stderr, "kemtrack: ffmpeg: %s\n", text.c_str());
    if (level <= AV_LOG_ERROR && !text.empty()) {
        // Drop the "[mov,mp4,... @ 0x...] " context prefix.
        const size_t close = text[0] == '[' ? text.find("] ") : std::string::npos;
        g_last = close == std::string::npos ? text : text.substr(close + 2);
        if (avcl && avcl == g_watched) g_watched_last = g_last;
    }
}
#endif
}  // namespace

void ffmpeg_log_to_stderr(bool show) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_show = show;
#if KEMTRACK_HAVE_FFMPEG
    // Installed even when show is false, because the callback also records errors.
    av_log_set_callback(callback);
#endif
}

std::string ffmpeg_last_error() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_last;
}

void ffmpeg_clear_last_error() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_last.clear();
}

void ffmpeg_watch(const void* context) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_watched = context;
    g_watched_last.clear();
}

std::string ffmpeg_watched_error() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_watched_last;
}

void ffmpeg_clear_watched_error() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_watched_last.clear();
}

}  // namespace kemtrack
