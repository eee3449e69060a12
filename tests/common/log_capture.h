// Captures what reaches the platform log sinks during a test.
#ifndef KEM_TESTS_LOG_CAPTURE_H
#define KEM_TESTS_LOG_CAPTURE_H

#include <string>
#include <vector>

namespace kemtest {

struct log_entry {
    int priority;
    std::string tag;
    std::string line;
};

// While alive, every system-log entry is recorded instead of printed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<log_entry>& entries() const;
    std::vector<std::string> lines() const;  // text of each entry
    bool contains(const std::string& needle) const;
    void clear();
};

}  // namespace kemtest

#endif
