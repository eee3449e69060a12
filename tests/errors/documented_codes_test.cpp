// Every code a call of the integrator's headers returns is named in that call's
// header comment, and every code a comment names is one the call returns: one
// table drives each documented failure, allocation walks fail each allocation
// of a registration and a conversion in turn, and the comment of the function
// (the /** ... */ block right above its declaration) must list exactly the codes
// they reach, kem_success included. Every function of those headers that returns
// a code must have rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem.h"
#include "object_tracking/handle.h"
#include "support/alloc_fault.h"

namespace {

// The names documented_codes looks for in a header comment. A code missing here is not seen in any
// comment, so a row that reaches it makes the two sets differ even when the comment names it. A
// new code therefore has to be added here as well as to the rows.
const char* const kCodeNames[] = {"kem_success",           "kem_err_general",        "kem_err_not_supported",
                                  "kem_err_invalid_argument", "kem_err_out_of_bound", "kem_err_interrupted",
                                  "kem_err_invalid_status", "kem_err_nomem",          "kem_err_database_full",
                                  "kem_err_no_such_object"};

// Gives the spelling used in kCodeNames, so that reached codes and documented codes compare as
// equal strings. kem_err_no_such_object needs its own branch because kem_err_to_string answers
// "kem_err_unknown" for it, a name that is not in the list.
std::string code_name(int code) {
    if (code == kem_err_no_such_object) return "kem_err_no_such_object";
    return kem_err_to_string(code);
}

// Takes the header from the source tree under KEM_SOURCE_DIR, comments included. A file that
// cannot be opened yields an empty string, which documented_codes turns into "<no declaration>".
std::string read_header(const std::string& name) {
    std::ifstream in(std::string(KEM_SOURCE_DIR) + "/include/kem/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The codes named in the /** */ block that ends right above "KEM_API ... function(".
std::set<std::string> documented_codes(const std::string& header, const std::string& function) {
    // Both early returns below hand back a placeholder in angle brackets. No row can produce such
    // a string, so the comparison of the sets fails and its message shows what was wrong with the
    // header.
    const std::string text = read_header(header);
    // Excluding ; and ( keeps a match from starting at one declaration and running on into the
    // next. The word boundary and the opening parenthesis pin the whole name: kem_image_convert
    // does not match the declaration of kem_image_convert_to_nv12.
    const std::regex decl("KEM_API[^;(]*\\b" + function + "\\(");
    std::smatch m;
    if (!std::regex_search(text, m, decl)) return {"<no declaration>"};
    // Cutting the text at the declaration lets the two reverse searches find the nearest comment
    // end and the nearest comment start above it.
    const std::string before = text.substr(0, static_cast<size_t>(m.position(0)));
    const size_t end = before.rfind("*/");
    const size_t start = before.rfind("/**");
    // A start after the end means that the last block was still open, and anything but blanks,
    // tabs and newlines between the block and KEM_API means that the block belongs to something
    // else. Either way the function counts as having no comment.
    if (end == std::string::npos || start == std::string::npos || start > end ||
        before.find_first_not_of(" \t\n", end + 2) != std::string::npos)
        return {"<no comment>"};
    const std::string doc = before.substr(start, end - start);
    std::set<std::string> codes;
    // The underscore is a word character in a regex, so the boundaries accept a code only as a
    // whole word: a longer identifier that begins with a code name is not counted as that code.
    for (const char* name : kCodeNames)
        if (std::regex_search(doc, std::regex(std::string("\\b") + name + "\\b"))) codes.insert(name);
    return codes;
}

// ---- fixtures the rows build on ----

struct Buffer {
    std::vector<uint8_t> bytes;
    kem_image img{};
    Buffer(kem_image_format fmt, int w, int h, int stride) {
        // The three formats with quarter-size chroma take one and a half times the luma plane: 64
        // x 48 with stride 64 is 3072 bytes of luma and 4608 in all, or 12 bits a pixel. The other
        // formats take stride times height, so YUY2 at width 64 has to be given stride 128.
        const size_t n = fmt == kem_image_format_nv12 || fmt == kem_image_format_nv21 || fmt == kem_image_format_yv12
                             ? static_cast<size_t>(stride) * h * 3 / 2
                             : static_cast<size_t>(stride) * h;
        bytes.assign(n, 128);
        // Every seventh byte differs from the flat 128, and the values wrap at 256: byte 7 becomes
        // 217, and byte 14 becomes 434 - 256 = 178. The content is the same on each run, which
        // keeps the rows repeatable.
        for (size_t i = 0; i < n; i += 7) bytes[i] = static_cast<uint8_t>(i * 31);
        // Filled by position, so the order has to follow the members of kem_image. The pointer is
        // taken after assign has sized the vector; resizing bytes later could leave it dangling.
        img = {bytes.data(), static_cast<uint32_t>(n), w, h, fmt, stride, 0};
    }
};

Buffer nv12() { return Buffer(kem_image_format_nv12, 64, 48, 64); }

// Owns one tracking handle made with a null configuration and destroys it at the end of the row.
// Copying it would destroy the same handle twice, which is why add_to takes it by reference.
struct Handle {
    kem_object_tracking_internal* h = nullptr;
    Handle() { kem_object_tracking_create(nullptr, &h); }
    ~Handle() { kem_object_tracking_destroy(h); }
};

// Two corners, not a corner and a size: 8 to 28 in both directions, a 20 x 20 box well inside the
// 64 x 48 frame. The same reading makes {8, 8, 8, 28} a box without width, and {0, 0, 65, 20} one
// column too wide.
const kem_rect kBox = {8, 8, 28, 28};

// Runs call with the first allocation from now failing.
int with_failed_allocation(const std::function<int()>& call) {
    // The function object was built before this line, so wrapping the lambda cannot use up the
    // fault. Whatever a row needs beforehand, such as its handle or source image, must likewise be
    // made outside the lambda it passes.
    kem::alloc_fault_arm(1);
    const int rc = call();
    // Disarms even when call allocated nothing. Otherwise the fault would stay pending and strike
    // the row's clean-up or a later row.
    kem::alloc_fault_arm(0);
    return rc;
}

// An owned image made by the library.
struct Owned {
    // A record whose pixels come from kem_image_create and go back through kem_image_destroy, so
    // calls may replace them in between. The constructor drops the result of the creation; the
    // first kem_image_create row checks instead that data is set. Copying an Owned would release
    // the same pixels twice.
    kem_image img{};
    Owned(int w, int h, kem_image_format fmt) { kem_image_create(&img, w, h, 0, fmt, 0); }
    ~Owned() { kem_image_destroy(&img); }
};

// The record comes by value so that a row can pass nv12().img directly: the temporary Buffer lives
// until the end of the full expression, so its pixels are still there while the object is being
// registered.
int add_to(Handle& t, kem_image img, kem_rect box = kBox) { return kem_object_tracking_add_object(t.h, &img, &box); }

// One call and the result it must give. The header and function together select the comment that
// is checked, while what only labels a failure. expected may also be a positive count. function is
// a std::string because convert_rows builds some names at run time; the two pointers refer to
// string literals and so outlive the table.
struct Row {
    const char* header;
    std::string function;
    const char* what;
    int expected;
    std::function<int()> call;
};

// Rows for the tracking calls. A row that needs a live handle makes a fresh one, so no row depends
// on what an earlier one registered or set, and each failing row spoils a single thing in an
// otherwise valid call.
std::vector<Row> tracking_rows() {
    const char* H = "kem_object_tracking.h";
    std::vector<Row> rows = {
        {H, "kem_object_tracking_get_default_config", "default", kem_success,
         [] { kem_object_tracking_config c; return kem_object_tracking_get_default_config(&c); }},
        {H, "kem_object_tracking_get_default_config", "empty record", kem_err_invalid_argument,
         [] { return kem_object_tracking_get_default_config(nullptr); }},

        {H, "kem_object_tracking_create", "default", kem_success, [] { Handle t; return t.h ? 0 : -1; }},
        {H, "kem_object_tracking_create", "empty handle pointer", kem_err_invalid_argument,
         [] { return kem_object_tracking_create(nullptr, nullptr); }},
        {H, "kem_object_tracking_create", "unavailable capability requested", kem_err_not_supported,
         [] {
             kem_object_tracking_config c;
             // Starting from the defaults leaves the one request set below as the only difference
             // from a configuration that is accepted, so the refusal can be put down to it.
             kem_object_tracking_get_default_config(&c);
             c.request[1] = 1;
             kem_object_tracking_internal* h = nullptr;
             return kem_object_tracking_create(&c, &h);
         }},
        {H, "kem_object_tracking_create", "allocation fails", kem_err_nomem,
         [] {
             kem_object_tracking_internal* h = nullptr;
             return with_failed_allocation([&] { return kem_object_tracking_create(nullptr, &h); });
         }},

        {H, "kem_object_tracking_reset", "handle", kem_success, [] { Handle t; return kem_object_tracking_reset(t.h); }},
        {H, "kem_object_tracking_reset", "empty handle", kem_err_invalid_argument,
         [] { return kem_object_tracking_reset(nullptr); }},

        {H, "kem_object_tracking_set_parameters", "1", kem_success,
         [] {
             Handle t;
             kem_object_tracking_parameters p = {1};
             return kem_object_tracking_set_parameters(t.h, &p);
         }},
        {H, "kem_object_tracking_set_parameters", "2 objects", kem_err_invalid_argument,
         [] {
             Handle t;
             // One object is the most this call accepts: the row above passes 1 and succeeds. The
             // limit shows again in the "second object" row, where another registration gives
             // kem_err_out_of_bound.
             kem_object_tracking_parameters p = {2};
             return kem_object_tracking_set_parameters(t.h, &p);
         }},
        {H, "kem_object_tracking_set_parameters", "empty record", kem_err_invalid_argument,
         [] { Handle t; return kem_object_tracking_set_parameters(t.h, nullptr); }},

        {H, "kem_object_tracking_set_mode", "accurate", kem_success,
         [] { Handle t; return kem_object_tracking_set_mode(t.h, kem_tracking_mode_accurate); }},
        {H, "kem_object_tracking_set_mode", "unknown mode", kem_err_invalid_argument,
         [] { Handle t; return kem_object_tracking_set_mode(t.h, 2); }},
        {H, "kem_object_tracking_get_mode", "handle", kem_success,
         [] {
             Handle t;
             int mode = -1;
             return kem_object_tracking_get_mode(t.h, &mode);
         }},
        {H, "kem_object_tracking_get_mode", "empty pointer", kem_err_invalid_argument,
         [] { Handle t; return kem_object_tracking_get_mode(t.h, nullptr); }},
        {H, "kem_object_tracking_get_parameters", "handle", kem_success,
         [] {
             Handle t;
             kem_object_tracking_parameters p;
             return kem_object_tracking_get_parameters(t.h, &p);
         }},
        {H, "kem_object_tracking_get_parameters", "empty record", kem_err_invalid_argument,
         [] { Handle t; return kem_object_tracking_get_parameters(t.h, nullptr); }},

        {H, "kem_object_tracking_add_object", "NV12 frame", kem_success, [] { Handle t; return add_to(t, nv12().img); }},
        {H, "kem_object_tracking_add_object", "empty image", kem_err_invalid_argument,
         [] { Handle t; return kem_object_tracking_add_object(t.h, nullptr, &kBox); }},
        {H, "kem_object_tracking_add_object", "empty rectangle", kem_err_invalid_argument,
         [] { Handle t; return add_to(t, nv12().img, {8, 8, 8, 28}); }},
        {H, "kem_object_tracking_add_object", "negative corner", kem_err_invalid_argument,
         [] { Handle t; return add_to(t, nv12().img, {-1, 8, 20, 28}); }},
        {H, "kem_object_tracking_add_object", "rectangle larger than the frame", kem_err_invalid_argument,
         [] { Handle t; return add_to(t, nv12().img, {0, 0, 65, 20}); }},
        {H, "kem_object_tracking_add_object", "record smaller than its frame", kem_err_invalid_argument,
         [] {
             Handle t;
             Buffer b = nv12();
             // One byte short is enough: the frame needs 4608 bytes and the record now claims
             // 4607. The vector still holds them all, so only the declared size is wrong.
             b.img.size -= 1;
             return add_to(t, b.img);
         }},
        {H, "kem_object_tracking_add_object", "gray frame", kem_err_not_supported,
         [] { Handle t; return add_to(t, Buffer(kem_image_format_gray, 64, 48, 64).img); }},
        {H, "kem_object_tracking_add_object", "second object", kem_err_out_of_bound,
         [] {
             Handle t;
             // Takes the only place, so that the next call, with the same valid frame and box,
             // fails for want of room and for no other reason.
             add_to(t, nv12().img);
             return add_to(t, nv12().img);
         }},
        {H, "kem_object_tracking_add_object", "allocation fails", kem_err_nomem,
         [] {
             Handle t;
             // Built before the fault is armed. Inside the lambda, the vector's own allocation
             // could be the one that fails, and the library would never be called.
             Buffer b = nv12();
             return with_failed_allocation([&] { return add_to(t, b.img); });
         }},

        {H, "kem_object_tracking_remove_object", "registered", kem_success,
         [] {
             Handle t;
             add_to(t, nv12().img);
             // The first object registered on a fresh handle has id 1. The rows below separate two
             // kinds of wrong id: 0 can never be an id and is an invalid argument, while 7 could
             // be one but names no object here.
             return kem_object_tracking_remove_object(t.h, 1);
         }},
        {H, "kem_object_tracking_remove_object", "id 0", kem_err_invalid_argument,
         [] { Handle t; return kem_object_tracking_remove_object(t.h, 0); }},
        {H, "kem_object_tracking_remove_object", "id never registered", kem_err_no_such_object,
         [] { Handle t; return kem_object_tracking_remove_object(t.h, 7); }},
        {H, "kem_object_tracking_remove_object", "damaged handle (empty tracker slot)", kem_err_invalid_status,
         [] {
             Handle t;
             add_to(t, nv12().img);
             // Reaches into the handle's internals to make a state the public calls do not produce
             // in these rows: an object that is registered but has no tracker. The pointer is put
             // back before the row ends, since without it the destruction of the handle could not
             // release the tracker.
             object_tracker* kept = t.h->trackers[0];
             t.h->trackers[0] = nullptr;
             const int rc = kem_object_tracking_remove_object(t.h, 1);
             t.h->trackers[0] = kept;
             return rc;
         }},

        {H, "kem_object_tracking_get_object_ids", "one object", 1,
         [] {
             Handle t;
             add_to(t, nv12().img);
             int ids[1];
             // Returns how many ids there are, here 1, and not a code. The test keeps positive
             // results out of the code set, so these rows do not ask the function's comment to
             // name kem_success.
             return kem_object_tracking_get_object_ids(t.h, ids, 1);
         }},
        {H, "kem_object_tracking_get_object_ids", "empty handle", kem_err_invalid_argument,
         [] {
             int ids[1];
             return kem_object_tracking_get_object_ids(nullptr, ids, 1);
         }},
        {H, "kem_object_tracking_get_object_ids", "negative capacity", kem_err_invalid_argument,
         [] {
             Handle t;
             int ids[1];
             return kem_object_tracking_get_object_ids(t.h, ids, -1);
         }},

        {H, "kem_object_tracking_set_random_state", "state", kem_success,
         [] {
             Handle t;
             const unsigned short s[3] = {1, 2, 3};
             return kem_object_tracking_set_random_state(t.h, s);
         }},
        {H, "kem_object_tracking_set_random_state", "empty handle", kem_err_invalid_argument,
         [] {
             const unsigned short s[3] = {0, 0, 0};
             return kem_object_tracking_set_random_state(nullptr, s);
         }},
        {H, "kem_object_tracking_set_random_state", "empty state", kem_err_invalid_argument,
         [] {
             Handle t;
             return kem_object_tracking_set_random_state(t.h, nullptr);
         }},
        {H, "kem_object_tracking_get_random_state", "state set", kem_success,
         [] {
             Handle t;
             unsigned short s[3] = {1, 2, 3};
             // A state has to be set before it can be read back. The "process-wide draws" row
             // leaves this step out and gets kem_err_invalid_status.
             kem_object_tracking_set_random_state(t.h, s);
             return kem_object_tracking_get_random_state(t.h, s);
         }},
        {H, "kem_object_tracking_get_random_state", "empty handle", kem_err_invalid_argument,
         [] {
             unsigned short s[3];
             return kem_object_tracking_get_random_state(nullptr, s);
         }},
        {H, "kem_object_tracking_get_random_state", "empty state", kem_err_invalid_argument,
         [] {
             Handle t;
             const unsigned short s[3] = {1, 2, 3};
             // Without this the handle would have no state of its own, and the row could fail with
             // kem_err_invalid_status instead of for the null pointer it is about.
             kem_object_tracking_set_random_state(t.h, s);
             return kem_object_tracking_get_random_state(t.h, nullptr);
         }},
        {H, "kem_object_tracking_get_random_state", "process-wide draws", kem_err_invalid_status,
         [] {
             Handle t;
             unsigned short s[3];
             return kem_object_tracking_get_random_state(t.h, s);
         }},

        {H, "kem_object_tracking_run", "one object", 1,
         [] {
             Handle t;
             Buffer b = nv12();
             add_to(t, b.img);
             kem_object_tracking_result r[1];
             return kem_object_tracking_run(t.h, &b.img, r, 1);
         }},
        {H, "kem_object_tracking_run", "empty results", kem_err_invalid_argument,
         [] {
             Handle t;
             Buffer b = nv12();
             return kem_object_tracking_run(t.h, &b.img, nullptr, 1);
         }},
        {H, "kem_object_tracking_run", "record smaller than its frame", kem_err_invalid_argument,
         [] {
             Handle t;
             Buffer b = nv12();
             add_to(t, b.img);
             // Shrunk only after the object has been registered with the full record, so it is the
             // run that meets the bad size: 100 bytes claimed where 4608 are needed.
             b.img.size = 100;
             kem_object_tracking_result r[1];
             return kem_object_tracking_run(t.h, &b.img, r, 1);
         }},
        {H, "kem_object_tracking_run", "gray frame, no object", kem_err_not_supported,
         [] {
             Handle t;
             // Nothing is registered, yet the format is still refused: the call does not return a
             // count of 0 just because there is nothing to track.
             Buffer b(kem_image_format_gray, 64, 48, 64);
             kem_object_tracking_result r[1];
             return kem_object_tracking_run(t.h, &b.img, r, 1);
         }},
    };
    return rows;
}

// Rows for the image calls. In the "beyond 32 bits" row, 60000 x 60000 pixels of 4 bytes make
// 14,400,000,000 bytes, more than the 4,294,967,295 that a 32-bit size can hold. The code for an
// unrecognised format depends on the call: create and clone give kem_err_nomem, while copy,
// sample_gray and get_bits_per_pixel give kem_err_not_supported.
std::vector<Row> image_rows() {
    const char* H = "kem_image.h";
    const auto unknown = static_cast<kem_image_format>(99);
    std::vector<Row> rows = {
        {H, "kem_image_create", "NV12", kem_success, [] { Owned o(64, 48, kem_image_format_nv12); return o.img.data ? 0 : -1; }},
        {H, "kem_image_create", "empty record", kem_err_invalid_argument,
         [] { return kem_image_create(nullptr, 64, 48, 0, kem_image_format_nv12, 0); }},
        {H, "kem_image_create", "width 0", kem_err_invalid_argument,
         [] { kem_image im{}; return kem_image_create(&im, 0, 48, 0, kem_image_format_nv12, 0); }},
        {H, "kem_image_create", "record holding data", kem_err_invalid_argument,
         [] {
             // The record already holds pixels, so creating into it again is refused. Owned still
             // releases the first ones afterwards.
             Owned o(64, 48, kem_image_format_gray);
             return kem_image_create(&o.img, 64, 48, 0, kem_image_format_gray, 0);
         }},
        {H, "kem_image_create", "beyond 32 bits", kem_err_invalid_argument,
         [] { kem_image im{}; return kem_image_create(&im, 60000, 60000, 0, kem_image_format_rgba32, 0); }},
        {H, "kem_image_create", "unrecognised format", kem_err_nomem,
         [unknown] { kem_image im{}; return kem_image_create(&im, 64, 48, 0, unknown, 0); }},
        {H, "kem_image_create", "allocation fails", kem_err_nomem,
         [] {
             kem_image im{};
             return with_failed_allocation([&] { return kem_image_create(&im, 64, 48, 0, kem_image_format_gray, 0); });
         }},

        {H, "kem_image_recreate", "kept", kem_success,
         [] { Owned o(64, 48, kem_image_format_gray); return kem_image_recreate(&o.img, 64, 48, 0, kem_image_format_gray); }},
        {H, "kem_image_recreate", "empty record", kem_err_invalid_argument,
         [] { return kem_image_recreate(nullptr, 64, 48, 0, kem_image_format_gray); }},
        {H, "kem_image_recreate", "width 0", kem_err_invalid_argument,
         [] { Owned o(64, 48, kem_image_format_gray); return kem_image_recreate(&o.img, 0, 48, 0, kem_image_format_gray); }},
        {H, "kem_image_recreate", "allocation fails", kem_err_nomem,
         [] {
             Owned o(64, 48, kem_image_format_gray);
             // The width goes from 64 to 32 so that the call has to allocate. With unchanged
             // arguments, as in the "kept" row, there might be no allocation to fail.
             return with_failed_allocation([&] { return kem_image_recreate(&o.img, 32, 48, 0, kem_image_format_gray); });
         }},

        {H, "kem_image_clone", "NV12", kem_success,
         [] {
             // The destination differs from the source in size and in format, which clone accepts
             // because it remakes the destination. Compare kem_image_copy below, which refuses a
             // destination of another size.
             Owned src(64, 48, kem_image_format_nv12), dst(8, 8, kem_image_format_gray);
             return kem_image_clone(&src.img, &dst.img);
         }},
        {H, "kem_image_clone", "empty source", kem_err_invalid_argument,
         [] { Owned dst(8, 8, kem_image_format_gray); return kem_image_clone(nullptr, &dst.img); }},
        {H, "kem_image_clone", "source stride shorter than a row", kem_err_invalid_argument,
         [] {
             Buffer b = nv12();
             // A luma row of 64 pixels needs 64 bytes, so a stride of 32 would make the rows
             // overlap.
             b.img.stride = 32;
             Owned dst(8, 8, kem_image_format_gray);
             return kem_image_clone(&b.img, &dst.img);
         }},
        {H, "kem_image_clone", "empty destination", kem_err_invalid_argument,
         [] { Buffer b = nv12(); return kem_image_clone(&b.img, nullptr); }},
        {H, "kem_image_clone", "unrecognised source format", kem_err_nomem,
         [unknown] {
             Buffer b = nv12();
             b.img.format = unknown;
             kem_image dst{};
             const int rc = kem_image_clone(&b.img, &dst);
             // Releases whatever the call may have made, should it not fail as expected. The code
             // is kept in rc first, because the record has to be destroyed before returning.
             kem_image_destroy(&dst);
             return rc;
         }},
        {H, "kem_image_clone", "allocation fails", kem_err_nomem,
         [] {
             Buffer b = nv12();
             kem_image dst{};
             return with_failed_allocation([&] { return kem_image_clone(&b.img, &dst); });
         }},

        {H, "kem_image_copy", "same size", kem_success,
         [] {
             Owned a(64, 48, kem_image_format_nv12), b(64, 48, kem_image_format_nv12);
             return kem_image_copy(&a.img, &b.img);
         }},
        {H, "kem_image_copy", "different sizes", kem_err_invalid_argument,
         [] {
             Owned a(64, 48, kem_image_format_nv12), b(32, 48, kem_image_format_nv12);
             return kem_image_copy(&a.img, &b.img);
         }},
        {H, "kem_image_copy", "unrecognised format", kem_err_not_supported,
         [unknown] {
             Buffer a = nv12(), b = nv12();
             // Both records get the same unknown format, so the refusal comes from the format
             // itself and not from a difference between source and destination.
             a.img.format = b.img.format = unknown;
             return kem_image_copy(&a.img, &b.img);
         }},

        {H, "kem_image_sample_gray", "n 2", kem_success,
         [] {
             Buffer b = nv12();
             Owned dst(1, 1, kem_image_format_gray);
             return kem_image_sample_gray(&dst.img, &b.img, 2);
         }},
        {H, "kem_image_sample_gray", "n 0", kem_err_invalid_argument,
         [] {
             Buffer b = nv12();
             Owned dst(1, 1, kem_image_format_gray);
             return kem_image_sample_gray(&dst.img, &b.img, 0);
         }},
        {H, "kem_image_sample_gray", "n larger than the frame", kem_err_nomem,
         [] {
             Buffer b = nv12();
             Owned dst(1, 1, kem_image_format_gray);
             // 100 is larger than both 64 and 48, so no whole step fits into the frame. The code
             // expected is kem_err_nomem, not the kem_err_invalid_argument that n 0 gets.
             return kem_image_sample_gray(&dst.img, &b.img, 100);
         }},
        {H, "kem_image_sample_gray", "unrecognised source format", kem_err_not_supported,
         [unknown] {
             Buffer b = nv12();
             b.img.format = unknown;
             Owned dst(1, 1, kem_image_format_gray);
             return kem_image_sample_gray(&dst.img, &b.img, 2);
         }},
        {H, "kem_image_sample_gray", "allocation fails", kem_err_nomem,
         [] {
             Buffer b = nv12();
             // An empty destination has no pixels to reuse, so the call must allocate and meets
             // the fault.
             kem_image dst{};
             return with_failed_allocation([&] { return kem_image_sample_gray(&dst, &b.img, 2); });
         }},

        {H, "kem_image_get_bits_per_pixel", "NV12", 12, [] { Buffer b = nv12(); return kem_image_get_bits_per_pixel(&b.img); }},
        {H, "kem_image_get_bits_per_pixel", "empty record", kem_err_invalid_argument,
         [] { return kem_image_get_bits_per_pixel(nullptr); }},
        {H, "kem_image_get_bits_per_pixel", "unrecognised format", kem_err_not_supported,
         [unknown] {
             Buffer b = nv12();
             b.img.format = unknown;
             return kem_image_get_bits_per_pixel(&b.img);
         }},

        {H, "kem_image_hflip", "NV12", kem_success, [] { Buffer b = nv12(); return kem_image_hflip(&b.img); }},
        {H, "kem_image_hflip", "empty record", kem_err_invalid_argument, [] { return kem_image_hflip(nullptr); }},
        {H, "kem_image_hflip", "size smaller than the planes", kem_err_invalid_argument,
         [] {
             Buffer b = nv12();
             b.img.size = 10;
             return kem_image_hflip(&b.img);
         }},
        {H, "kem_image_hflip", "YUY2", kem_err_not_supported,
         [] { Buffer b(kem_image_format_yuy2, 64, 48, 128); return kem_image_hflip(&b.img); }},
    };
    return rows;
}

using convert_call = kem_err (*)(const kem_image*, kem_image*);

// One conversion into target through f (a kem_image_convert_to_* function, or
// kem_image_convert with the target bound).
std::vector<Row> convert_rows(const std::string& name, kem_image_format target, std::function<int(const kem_image*, kem_image*)> f) {
    const char* H = "kem_image_convert.h";
    // A source the target cannot be made from directly (every non-RGBA pair of
    // different formats has no conversion): gray into NV12, else NV12 into gray.
    const kem_image_format other = target == kem_image_format_nv12 ? kem_image_format_gray : kem_image_format_nv12;
    // The size rule: an odd-width source of a pair through RGBA.
    const kem_image_format odd_source = target == kem_image_format_rgba32 ? kem_image_format_nv12 : kem_image_format_rgba32;
    // Each lambda keeps its own copy of f, because the rows run after this function has returned
    // and its parameters are gone. With RGBA as the target, the "from RGBA" row is a conversion
    // into the same format, which must succeed as well.
    std::vector<Row> rows = {
        {H, name, "from RGBA", kem_success,
         [f] {
             Owned src(64, 48, kem_image_format_rgba32);
             kem_image dst{};
             const int rc = f(&src.img, &dst);
             kem_image_destroy(&dst);
             return rc;
         }},
        {H, name, "dst the same record as src", kem_err_invalid_argument,
         [f] { Owned src(64, 48, kem_image_format_rgba32); return f(&src.img, &src.img); }},
        {H, name, "unrecognised source format", kem_err_not_supported,
         [f] {
             Buffer b = nv12();
             b.img.format = static_cast<kem_image_format>(99);
             kem_image dst{};
             const int rc = f(&b.img, &dst);
             kem_image_destroy(&dst);
             return rc;
         }},
        {H, name, "allocation fails", kem_err_nomem,
         [f] {
             Owned src(64, 48, kem_image_format_rgba32);
             kem_image dst{};
             // src is made before the fault is armed and dst is left empty, so the allocation that
             // fails belongs to the conversion.
             return with_failed_allocation([&] { return f(&src.img, &dst); });
         }},
    };
    // Every format converts into RGBA; into any other target some pair has no conversion.
    if (target != kem_image_format_rgba32)
        rows.push_back({H, name, "pair without conversion", kem_err_not_supported, [f, other] {
                            Owned src(64, 48, other);
                            kem_image dst{};
                            return f(&src.img, &dst);
                        }});
    // RGBA into gray has no size rule; every other target has a pair through RGBA with one.
    if (target != kem_image_format_gray)
        rows.push_back({H, name, "odd width through RGBA", kem_err_general, [f, odd_source] {
                            // NV12, NV21, YV12 and YUY2 share each chroma sample between two
                            // neighbouring columns, and 63 columns leave one without a partner.
                            // The height stays even, so the width alone is at fault. Gray has no
                            // chroma and gets no such row, so the comment of
                            // kem_image_convert_to_gray must not name kem_err_general.
                            Owned src(63, 48, odd_source);
                            kem_image dst{};
                            return f(&src.img, &dst);
                        }});
    return rows;
}

std::vector<Row> conversion_rows() {
    const char* H = "kem_image_convert.h";
    std::vector<Row> rows;
    struct target {
        const char* name;
        kem_image_format format;
        convert_call to;
    } targets[] = {{"nv12", kem_image_format_nv12, kem_image_convert_to_nv12},
                   {"nv21", kem_image_format_nv21, kem_image_convert_to_nv21},
                   {"yv12", kem_image_format_yv12, kem_image_convert_to_yv12},
                   {"gray", kem_image_format_gray, kem_image_convert_to_gray},
                   {"rgba", kem_image_format_rgba32, kem_image_convert_to_rgba},
                   {"yuy2", kem_image_format_yuy2, kem_image_convert_to_yuy2}};
    for (const target& t : targets) {
        // convert_rows gives six rows for a target, but five for gray (no size rule) and five for
        // RGBA (no pair without conversion): 34 in all. They run once through the function of the
        // target and once through kem_image_convert, so 68 rows come out of this loop, and the
        // codes of the second half gather under one name.
        for (Row& r : convert_rows(std::string("kem_image_convert_to_") + t.name, t.format, t.to)) rows.push_back(r);
        // A copy for the lambda to capture by value. A reference to the loop's element would
        // dangle, since the targets array is gone by the time the rows run.
        const kem_image_format fmt = t.format;
        for (Row& r : convert_rows("kem_image_convert", fmt,
                                   [fmt](const kem_image* s, kem_image* d) { return kem_image_convert(s, d, fmt); }))
            rows.push_back(r);
    }
    // Only kem_image_convert takes the target as an argument, so this case cannot go into
    // convert_rows, which is shared with the functions whose target is fixed.
    rows.push_back({H, "kem_image_convert", "unrecognised target format", kem_err_not_supported, [] {
                        Owned src(64, 48, kem_image_format_rgba32);
                        kem_image dst{};
                        return kem_image_convert(&src.img, &dst, static_cast<kem_image_format>(99));
                    }});

    // The colour conversions: records already made in both formats.
    struct colour {
        const char* name;
        convert_call f;
        kem_image_format from, to;
        // True where one side has shared chroma, so that an odd width gives kem_err_general. The
        // two gray pairs have it false and get no odd-width row.
        bool size_rule;
    } colours[] = {
        {"kem_image_nv12_to_rgba", kem_image_nv12_to_rgba, kem_image_format_nv12, kem_image_format_rgba32, true},
        {"kem_image_nv21_to_rgba", kem_image_nv21_to_rgba, kem_image_format_nv21, kem_image_format_rgba32, true},
        {"kem_image_yv12_to_rgba", kem_image_yv12_to_rgba, kem_image_format_yv12, kem_image_format_rgba32, true},
        {"kem_image_gray_to_rgba", kem_image_gray_to_rgba, kem_image_format_gray, kem_image_format_rgba32, false},
        {"kem_image_yuy2_to_rgba", kem_image_yuy2_to_rgba, kem_image_format_yuy2, kem_image_format_rgba32, true},
        {"kem_image_rgba_to_nv12", kem_image_rgba_to_nv12, kem_image_format_rgba32, kem_image_format_nv12, true},
        {"kem_image_rgba_to_nv21", kem_image_rgba_to_nv21, kem_image_format_rgba32, kem_image_format_nv21, true},
        {"kem_image_rgba_to_yv12", kem_image_rgba_to_yv12, kem_image_format_rgba32, kem_image_format_yv12, true},
        {"kem_image_rgba_to_gray", kem_image_rgba_to_gray, kem_image_format_rgba32, kem_image_format_gray, false},
        {"kem_image_rgba_to_yuy2", kem_image_rgba_to_yuy2, kem_image_format_rgba32, kem_image_format_yuy2, true},
    };
    for (const colour& c : colours) {
        rows.push_back({H, c.name, "same size", kem_success, [c] {
                            Owned s(64, 48, c.from), d(64, 48, c.to);
                            return c.f(&s.img, &d.img);
                        }});
        rows.push_back({H, c.name, "empty destination", kem_err_invalid_argument, [c] {
                            Owned s(64, 48, c.from);
                            return c.f(&s.img, nullptr);
                        }});
        rows.push_back({H, c.name, "destination of another size", kem_err_invalid_argument, [c] {
                            // These functions write into a destination that is already made and do
                            // not resize it, so 64 columns into 32 is an error. The
                            // kem_image_convert_to_ functions, by contrast, fill an empty record
                            // themselves.
                            Owned s(64, 48, c.from), d(32, 48, c.to);
                            return c.f(&s.img, &d.img);
                        }});
        if (c.size_rule)
            rows.push_back({H, c.name, "odd width", kem_err_general, [c] {
                                // Source and destination are equally wide, so the row cannot fail
                                // for a difference in size: 63 columns is the only thing wrong.
                                Owned s(63, 48, c.from), d(63, 48, c.to);
                                return c.f(&s.img, &d.img);
                            }});
    }
    // The full-range conversions refuse an odd size like any other mismatch.
    colour full_range[] = {
        {"kem_image_rgba_to_nv12_full_range", kem_image_rgba_to_nv12_full_range, kem_image_format_rgba32,
         kem_image_format_nv12, true},
        {"kem_image_rgba_to_yuy2_full_range", kem_image_rgba_to_yuy2_full_range, kem_image_format_rgba32,
         kem_image_format_yuy2, true},
        {"kem_image_nv12_to_rgba_full_range", kem_image_nv12_to_rgba_full_range, kem_image_format_nv12,
         kem_image_format_rgba32, true},
        {"kem_image_yuy2_to_rgba_full_range", kem_image_yuy2_to_rgba_full_range, kem_image_format_yuy2,
         kem_image_format_rgba32, true},
    };
    for (const colour& c : full_range) {
        rows.push_back({H, c.name, "same size", kem_success, [c] {
                            Owned s(64, 48, c.from), d(64, 48, c.to);
                            return c.f(&s.img, &d.img);
                        }});
        rows.push_back({H, c.name, "odd width", kem_err_invalid_argument, [c] {
                            // The same pair of odd records as in the loop above, but here the
                            // expected code is kem_err_invalid_argument, so the comments of the
                            // full-range functions must not name kem_err_general.
                            Owned s(63, 48, c.from), d(63, 48, c.to);
                            return c.f(&s.img, &d.img);
                        }});
    }
    return rows;
}

// Every function of the integrator's headers that returns kem_err or int: the
// table must drive each of them (a new one needs rows for its codes).
std::set<std::pair<std::string, std::string>> declared_calls() {
    // Results that are no codes: comparisons, and a byte count that is 0 on failure.
    const std::set<std::string> no_codes = {"kem_version_compare", "kem_version_is_matching", "kem_image_get_channel"};
    std::set<std::pair<std::string, std::string>> calls;
    for (const char* header :
         {"kem_object_tracking.h", "kem_image.h", "kem_image_convert.h", "kem_version.h", "kem_error.h"}) {
        const std::string text = read_header(header);
        // Takes a declaration only when kem_err or int stands directly after KEM_API, so functions
        // returning void or a pointer are left out. The second group is the function's name. An
        // int function whose result is no code has to be listed in no_codes above, or the test
        // will ask for rows.
        const std::regex decl("KEM_API\\s+(kem_err|int)\\s+(\\w+)\\(");
        // The iterator refers to both text and decl without copying them, so both must be named
        // objects that live as long as the loop.
        for (auto it = std::sregex_iterator(text.begin(), text.end(), decl); it != std::sregex_iterator(); ++it)
            if (!no_codes.count((*it)[2].str())) calls.insert({header, (*it)[2].str()});
    }
    return calls;
}

// Calls whose every allocation is made to fail in turn: each failure returns a
// code, and together with the table's these are the codes the call returns.
struct walked {
    const char* header;
    const char* function;
    std::function<int(long)> call;  // arms the nth allocation of the call under test to fail
};

// The lambdas hold a reference to frame, so it must outlive the returned list; a temporary would
// not do.
std::vector<walked> allocation_walks(const Buffer& frame) {
    return {
        {"kem_object_tracking.h", "kem_object_tracking_add_object",
         [&frame](long n) {
             Handle t;
             // Armed after the handle exists, so n counts from the registration's first
             // allocation. The lambda must not disarm: the loop in the test asks
             // alloc_fault_pending after it returns to learn whether an nth allocation took place.
             kem::alloc_fault_arm(n);
             return add_to(t, frame.img);
         }},
        {"kem_image_convert.h", "kem_image_convert_to_rgba",
         [&frame](long n) {
             kem_image dst{};
             kem::alloc_fault_arm(n);
             const int rc = kem_image_convert_to_rgba(&frame.img, &dst);
             // Needed whatever rc is, since the conversion can still succeed when an optional
             // allocation fails, and dst then holds pixels.
             kem_image_destroy(&dst);
             return rc;
         }},
    };
}

// Runs the whole table, then the allocation walks, and collects the codes of each function in one
// set. It then compares that set with the function's comment in both directions: a code left out
// and a code too many both fail. The checks are EXPECT, so one run reports the mismatches of all
// functions.
TEST(DocumentedCodes, EveryReturnedCodeIsDocumentedAndEveryDocumentedCodeIsReturned) {
    kemtest::LogCapture quiet;
    std::vector<Row> rows = tracking_rows();
    for (Row& r : image_rows()) rows.push_back(r);
    for (Row& r : conversion_rows()) rows.push_back(r);

    std::map<std::pair<std::string, std::string>, std::set<std::string>> reached;
    for (const Row& r : rows) {
        const int rc = r.call();
        EXPECT_EQ(rc, r.expected) << r.function << " (" << r.what << "): got " << code_name(rc);
        // Counts and bit widths are results, not codes.
        std::set<std::string>& codes = reached[{r.header, r.function}];
        // Records the expected code, not rc, so a call that returns something else fails once, in
        // the check above, without also upsetting the comparison with the comment. 0 goes in as
        // kem_success; a count of 1 or the 12 bits of NV12 stays out.
        if (r.expected <= 0) codes.insert(code_name(r.expected));
    }
    const Buffer frame = nv12();
    for (const walked& w : allocation_walks(frame)) {
        std::set<std::string>& codes = reached[{w.header, w.function}];
        long n = 1;
        // Fails allocation 1, then 2, and so on until a run ends without reaching the nth. A call
        // that makes three allocations fires for n 1, 2 and 3 and stops the loop at 4.
        for (;; ++n) {
            const int rc = w.call(n);
            // Must be read before the next line disarms the fault, which would wipe out the
            // answer. Disarming in turn comes before codes.insert, whose own allocation could
            // otherwise fail.
            const bool fired = !kem::alloc_fault_pending();
            kem::alloc_fault_arm(0);
            if (!fired) break;
            codes.insert(code_name(rc));  // a few allocations are optional: kem_success
        }
        // The loop leaves n at 1 when not even the first allocation was reached. The walk would
        // then have proved nothing, for instance because the call had returned early.
        EXPECT_GT(n, 1) << w.function << " allocates nothing";
    }
    for (const auto& call : declared_calls())
        EXPECT_TRUE(reached.count(call)) << call.second << " in " << call.first << " returns codes no row drives";
    for (const auto& [key, codes] : reached) {
        EXPECT_EQ(documented_codes(key.first, key.second), codes)
            << key.second << " in " << key.first << ": the codes its comment names differ from those it returns";
    }
}

// Each code has a description of its own; values that are no code share one.
TEST(DocumentedCodes, EveryCodeHasItsOwnDescription) {
    std::set<std::string> seen;
    // The codes run without a gap from 0 down to kem_err_no_such_object at -9. A further code
    // needs this bound lowered and the -10 below moved on.
    for (int code = 0; code >= -9; --code) {
        const std::string d = kem_err_describe(code);
        EXPECT_NE(d, "not a kem result code") << code;
        // insert reports false for a text that is already in the set, which means that two codes
        // have the same description.
        EXPECT_TRUE(seen.insert(d).second) << code << " shares its description";
    }
    // The nearest value on either side of the range, and the smallest int, whose negation does not
    // fit in an int and so would trip a lookup that flips the sign.
    for (int other : {1, -10, INT32_MIN}) EXPECT_STREQ(kem_err_describe(other), "not a kem result code") << other;
}

// Pins the value at compile time and the logged name at run time. The name is the generic
// "kem_err_unknown", which is the reason for the special case in code_name.
TEST(DocumentedCodes, RemoveObjectsCodeKeepsItsValueAndLogName) {
    static_assert(kem_err_no_such_object == -9, "the value callers compare with");
    EXPECT_STREQ(kem_err_to_string(kem_err_no_such_object), "kem_err_unknown");
}

}  // namespace
