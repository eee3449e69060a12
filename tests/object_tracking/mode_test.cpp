// Tracking modes through the public interface: choosing, refusing unknown
// modes, the mode applying to objects added afterwards, and what each mode's
// results look like on a generated scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/log_capture.h"
#include "kem/kem_object_tracking.h"
#include "scene.h"
#include "scene_kem.h"

namespace {

// The fixed seed makes each scene built from these options the same, which lets separate runs be
// compared record by record. The object is fully covered in frames 40 to 60, and the frame ranges
// in the occlusion test below depend on those two numbers.
kem_scene::options scene_options() {
    kem_scene::options o;
    o.width = 320;
    o.height = 240;
    o.object = {90.0f, 70.0f, 48.0f, 40.0f};
    o.vx = 2.0f;
    o.vy = 1.0f;
    o.occlusion_first = 40;
    o.occlusion_last = 60;
    o.occlusion_cover = 1.0f;
    o.seed = 5;
    return o;
}

// Holds one result per tracked frame. Equality is exact on state, confidence and rectangle but
// leaves out object_id; the lengths are compared first, so the loop cannot run past the shorter
// list.
struct stream {
    std::vector<kem_object_tracking_result> results;
    bool operator==(const stream& o) const {
        if (results.size() != o.results.size()) return false;
        for (size_t i = 0; i < results.size(); ++i) {
            const kem_object_tracking_result &a = results[i], &b = o.results[i];
            if (a.is_tracked != b.is_tracked || a.confidence != b.confidence || a.rect.left != b.rect.left ||
                a.rect.top != b.rect.top || a.rect.right != b.rect.right || a.rect.bottom != b.rect.bottom)
                return false;
        }
        return true;
    }
};

// Registers the scene's object in frame 0 and tracks `frames` more; every
// record must be well formed. `switch_to` >= 0: set that mode right after
// registering.
stream track(kem_object_tracking_internal* h, int frames, int switch_to = -1) {
    kem_scene::scene s(scene_options());
    kem_scene::frame f;
    stream out;
    // Frame 0 only registers the object, so the inclusive bound yields exactly `frames` records:
    // 80 gives 81 pictures and 80 results.
    for (int i = 0; i <= frames; ++i) {
        s.render_into(i, f);
        kem_image img = kem_scene::as_kem_image(f);
        if (i == 0) {
            kem_rect box = kem_scene::as_kem_rect(f.truth);
            EXPECT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
            // The switch comes after the object is registered, so by the rule under test it must
            // show only in the next object added to this handle.
            if (switch_to >= 0) {
                EXPECT_EQ(kem_object_tracking_set_mode(h, switch_to), kem_success);
            }
            continue;
        }
        kem_object_tracking_result r;
        EXPECT_EQ(kem_object_tracking_run(h, &img, &r, 1), 1);
        EXPECT_GE(r.confidence, 0);
        EXPECT_LE(r.confidence, 100);
        if (!r.is_tracked) {
            EXPECT_EQ(r.confidence, 0);
        }
        out.results.push_back(r);
    }
    return out;
}

// Produces the reference stream for a mode. The seed is set before the handle exists, so draws
// from the process-wide generator start at the same point in each run, and the mode is set before
// track adds the object, as it would not apply otherwise.
stream fresh(int mode, int frames) {
    srand48(99);
    kem_object_tracking_internal* h = nullptr;
    EXPECT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    EXPECT_EQ(kem_object_tracking_set_mode(h, mode), kem_success);
    const stream s = track(h, frames);
    kem_object_tracking_destroy(h);
    return s;
}

}  // namespace

TEST(TrackingMode, ChosenModeIsKeptAndUnknownModesAreRefused) {
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    // Not a valid mode, so reading classic back shows that the call wrote it.
    int mode = -1;
    EXPECT_EQ(kem_object_tracking_get_mode(h, &mode), kem_success);
    EXPECT_EQ(mode, kem_tracking_mode_classic);
    EXPECT_EQ(kem_object_tracking_set_mode(h, kem_tracking_mode_accurate), kem_success);
    EXPECT_EQ(kem_object_tracking_get_mode(h, &mode), kem_success);
    EXPECT_EQ(mode, kem_tracking_mode_accurate);
    {
        kemtest::LogCapture cap;
        // The values lie on both sides of the valid range; -1 and 2 are its direct neighbours.
        for (int bad : {-1, 2, 1000})
            EXPECT_EQ(kem_object_tracking_set_mode(h, bad), kem_err_invalid_argument) << bad;
        EXPECT_EQ(kem_object_tracking_get_mode(h, nullptr), kem_err_invalid_argument);
        EXPECT_EQ(kem_object_tracking_set_mode(nullptr, 0), kem_err_invalid_argument);
        EXPECT_EQ(kem_object_tracking_get_mode(nullptr, &mode), kem_err_invalid_argument);
    }
    EXPECT_EQ(kem_object_tracking_get_mode(h, &mode), kem_success);
    EXPECT_EQ(mode, kem_tracking_mode_accurate) << "a refused mode leaves the mode as it was";
    // reset keeps the mode.
    EXPECT_EQ(kem_object_tracking_reset(h), kem_success);
    EXPECT_EQ(kem_object_tracking_get_mode(h, &mode), kem_success);
    EXPECT_EQ(mode, kem_tracking_mode_accurate);
    kem_object_tracking_destroy(h);
}

TEST(TrackingMode, AppliesToObjectsAddedAfterTheCall) {
    // With 80 frames the streams run through the whole occlusion and beyond it, where the modes
    // have room to differ.
    const stream classic = fresh(kem_tracking_mode_classic, 80);
    const stream accurate = fresh(kem_tracking_mode_accurate, 80);
    // The equalities below tell the modes apart only if the two references differ.
    EXPECT_FALSE(classic == accurate);
    for (const auto& r : classic.results) EXPECT_TRUE(r.confidence == 0 || r.confidence == 100) << r.confidence;

    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    // Switching with the object registered leaves it in the classic mode...
    srand48(99);
    // The set_mode call inside track follows the registration, so the stream has to equal the
    // classic reference in every record.
    EXPECT_TRUE(track(h, 80, kem_tracking_mode_accurate) == classic);
    // ...the next object gets the accurate mode, the one after the classic again.
    ASSERT_EQ(kem_object_tracking_reset(h), kem_success);
    // The run before has moved the generator on; without the same seed the stream could differ
    // from its reference even in the right mode.
    srand48(99);
    // This object is added under the accurate mode left by the previous call. The classic mode
    // passed here is stored during the run and takes effect at the next add.
    EXPECT_TRUE(track(h, 80, kem_tracking_mode_classic) == accurate);
    ASSERT_EQ(kem_object_tracking_reset(h), kem_success);
    srand48(99);
    // No switch is requested this time, so the object takes the classic mode stored by the run
    // before.
    EXPECT_TRUE(track(h, 80) == classic);
    kem_object_tracking_destroy(h);
}

TEST(TrackingMode, AccurateModeFollowsTheObjectAndReportsTheFullOcclusion) {
    kem_object_tracking_internal* h = nullptr;
    ASSERT_EQ(kem_object_tracking_create(nullptr, &h), kem_success);
    ASSERT_EQ(kem_object_tracking_set_mode(h, kem_tracking_mode_accurate), kem_success);
    kem_scene::scene s(scene_options());
    kem_scene::frame f;
    int hidden_tracked = 0, visible_near = 0, visible = 0;
    for (int i = 0; i <= 100; ++i) {
        s.render_into(i, f);
        kem_image img = kem_scene::as_kem_image(f);
        if (i == 0) {
            kem_rect box = kem_scene::as_kem_rect(f.truth);
            ASSERT_EQ(kem_object_tracking_add_object(h, &img, &box), kem_success);
            continue;
        }
        kem_object_tracking_result r;
        ASSERT_EQ(kem_object_tracking_run(h, &img, &r, 1), 1);
        const bool hidden = i >= 45 && i <= 60;  // a few frames into the occlusion
        const float cx = (r.rect.left + r.rect.right) * 0.5f, cy = (r.rect.top + r.rect.bottom) * 0.5f;
        const float tx = f.truth.x + f.truth.width * 0.5f, ty = f.truth.y + f.truth.height * 0.5f;
        if (hidden) {
            // Frames 40 to 44 and 61 to 70 count in neither group, which leaves the tracker time
            // to notice the loss and to find the object again. Frames 1 to 39 and 71 to 100
            // remain, 69 in all.
            hidden_tracked += r.is_tracked;
        } else if (i < 40 || i > 70) {
            ++visible;
            // Compares squared distances, so 64 means that the centres lie less than 8 pixels
            // apart.
            visible_near += (cx - tx) * (cx - tx) + (cy - ty) * (cy - ty) < 64.0f ? 1 : 0;
        }
    }
    EXPECT_EQ(hidden_tracked, 0);
    // Integer arithmetic turns 69 visible frames into 621 / 10 = 62, so at most 7 of them may be
    // off the object.
    EXPECT_GE(visible_near, visible * 9 / 10);
    kem_object_tracking_destroy(h);
}

// Frames of odd width in buffers of exactly the size the record
// states, the object in the bottom-right corner: the accurate mode's colour
// sampling must stay inside (the address sanitizer build catches a byte past).
TEST(TrackingMode, AccurateModeReadsOnlyTheFrameOfAnOddSizedImage) {
    for (kem_image_format fmt : {kem_image_format_nv12, kem_image_format_yuy2}) {
        const int w = 45, h = 32;  // the last column has no whole chroma pair
        const int stride = fmt == kem_image_format_nv12 ? w : 2 * w;
        // NV12 takes 45 * 32 * 3 / 2 = 2160 bytes, and YUY2 takes 90 * 32 = 2880.
        const size_t size = fmt == kem_image_format_nv12 ? static_cast<size_t>(stride) * h * 3 / 2
                                                         : static_cast<size_t>(stride) * h;
        kem_object_tracking_internal* h_ = nullptr;
        ASSERT_EQ(kem_object_tracking_create(nullptr, &h_), kem_success);
        ASSERT_EQ(kem_object_tracking_set_mode(h_, kem_tracking_mode_accurate), kem_success);
        for (int i = 0; i < 12; ++i) {
            // A new buffer of exactly this size for each frame puts its end right behind the last
            // pixel data, where the sanitizer can notice a read that goes too far.
            std::vector<uint8_t> bytes(size);
            for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>((k * 37 + i * 11) ^ (k >> 3));
            kem_image img = {bytes.data(), static_cast<uint32_t>(size), w, h, fmt, stride, 0};
            if (i == 0) {
                // The box is 15 x 13 pixels, columns 30 to 44 and rows 19 to 31, so it includes
                // the odd last column and the last row.
                const kem_rect box = {w - 15, h - 13, w, h};
                ASSERT_EQ(kem_object_tracking_add_object(h_, &img, &box), kem_success);
                continue;
            }
            kem_object_tracking_result r;
            ASSERT_EQ(kem_object_tracking_run(h_, &img, &r, 1), 1);
            // The right side is held to the last column, 44, although the box was registered with
            // 45; the bottom may equal the height.
            EXPECT_LE(r.rect.right, w - 1);
            EXPECT_LE(r.rect.bottom, h);
        }
        kem_object_tracking_destroy(h_);
    }
}
