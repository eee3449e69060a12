// Quoting bad input in messages: the first 24 characters, with anything that
// is not printable ASCII shown as '?'.
#ifndef KEMTRACK_PRINTABLE_H
#define KEMTRACK_PRINTABLE_H

#include <string>

namespace kemtrack {

inline std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 24)) out.push_back(c >= 32 && c < 127 ? c : '?');
    return out;
}

}  // namespace kemtrack

#endif
