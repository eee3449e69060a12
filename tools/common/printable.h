// Quoting bad input in messages: the first 24 characters, with anything that
// is not printable ASCII shown as '?'. And text for formats that must be
// UTF-8 (JSON, SVG): file names are bytes, not always valid UTF-8.
#ifndef KEMTRACK_PRINTABLE_H
#define KEMTRACK_PRINTABLE_H

#include <string>

namespace kemtrack {

inline std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 24)) out.push_back(c >= 32 && c < 127 ? c : '?');
    return out;
}

// s with every byte that does not belong to a well-formed UTF-8 sequence
// replaced by U+FFFD (the replacement character); valid text is unchanged.
inline std::string valid_utf8(const std::string& s) {
    std::string out;
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Length of the sequence c starts, and the range of its second byte
        // (which excludes overlong forms, surrogates and code points past U+10FFFF).
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            ok = k == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xBF;
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace kemtrack

#endif
