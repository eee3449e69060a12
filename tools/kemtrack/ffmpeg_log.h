// FFmpeg's log lines: kept quiet (shown with --verbose), the last error
// remembered so that kemtrack's own one-line messages can quote it.
#ifndef KEMTRACK_FFMPEG_LOG_H
#define KEMTRACK_FFMPEG_LOG_H

#include <string>

namespace kemtrack {

// Installs the log callback; show: pass FFmpeg's warnings and errors on.
void ffmpeg_log_to_stderr(bool show);
std::string ffmpeg_last_error();
void ffmpeg_clear_last_error();

// The last error that one object (a demuxer's AVFormatContext) logged since
// the last clear, whatever decoder threads logged meanwhile; empty when none.
// One object is watched at a time.
void ffmpeg_watch(const void* context);
std::string ffmpeg_watched_error();
void ffmpeg_clear_watched_error();

}  // namespace kemtrack

#endif
