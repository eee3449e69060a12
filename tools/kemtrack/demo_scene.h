// The built-in demo sequence: kem_scene's textured object over its textured
// background, driven through segments so that the object grows, shrinks, goes
// fully behind a sliding panel, comes out elsewhere and then sees the light
// fall. Generated in memory, with its ground truth.
#ifndef KEMTRACK_DEMO_SCENE_H
#define KEMTRACK_DEMO_SCENE_H

#include <memory>
#include <vector>

#include "groundtruth.h"
#include "source.h"

namespace kemtrack {

struct DemoTimeline {
    int frames = 300;
    int width = 320;
    int height = 240;
    int hidden_first = 150;  // 0-based: frames hidden_first ... reappear - 1 show no object
    int reappear = 170;      // first frame with the object at its new place
    int light_first = 205;   // the light falls to light_gain over light_frames frames
    int light_frames = 30;
    float light_gain = 0.6f;
};

class DemoSource : public FrameSource {
public:
    explicit DemoSource(PixelFormat format, const DemoTimeline& timeline = DemoTimeline());
    ~DemoSource() override;

    int width() const override { return timeline_.width; }
    int height() const override { return timeline_.height; }
    PixelFormat format() const override { return format_; }
    long frame_count() const override { return timeline_.frames; }
    void frame_rate(int* num, int* den) const override {
        *num = 25;
        *den = 1;
    }
    ReadResult next(Frame* frame, std::string* problem) override;

    // One box per frame; empty while the object is hidden.
    const std::vector<Box>& truth() const { return truth_; }
    const DemoTimeline& timeline() const { return timeline_; }

private:
    struct Segment;
    const Segment& segment_of(int index) const;

    PixelFormat format_;
    DemoTimeline timeline_;
    std::vector<std::unique_ptr<Segment>> segments_;
    // The panel that hides the object: columns [left, right); it slides down
    // from above the frame in `slide` frames, rests with its bottom edge at
    // rest_bottom while the object is hidden, and slides back up.
    struct Panel {
        int left = 0, right = 0, rest_bottom = 0, slide = 12;
    } panel_;
    std::vector<Box> truth_;
    int next_ = 0;
};

}  // namespace kemtrack

#endif
