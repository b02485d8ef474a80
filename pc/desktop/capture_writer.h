// The capture formats: a writer takes every frame of a run in turn. A new
// format is a writer file of its own, its opener declared here, and its
// line in capture.cpp's table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct CaptureFrame {
    uint32_t index;       // from 0 at the mode set to 13h
    const uint8_t *pixels; // 320 x 200 indices
    const uint8_t *dac;   // 768 DAC values, 0..63
    int pacing;           // the window's frames a second now; 0 unpaced or headless
};

class CaptureWriter {
public:
    virtual ~CaptureWriter() = default;
    // False when the frame could not be written; failure() then says why.
    virtual bool write(const CaptureFrame &frame) = 0;
    // The end of the run: a file of the whole run is completed here.
    virtual bool finish() { return true; }
    // "FILE: reason" of the first failure.
    const std::string &failure() const { return failure_; }

protected:
    bool fail(const std::string &file, const std::string &reason)
    {
        if (failure_.empty())
            failure_ = file + ": " + reason;
        return false;
    }

private:
    std::string failure_;
};

// Every frame as DIR/frame_NNNNN.png (png.cpp).
std::unique_ptr<CaptureWriter> open_png_frames(const std::string &dir);
// The whole run as one looping animated GIF (gif.cpp). A file that cannot
// be created gives a writer whose first write fails.
std::unique_ptr<CaptureWriter> open_gif(const std::string &path);

// The PNG writer of captures and screenshots (png.cpp; screenshots use it too): 320 x 200 indices
// with a DAC palette (0..63), stored as 8-bit indexed. False on any failure.
bool pc_write_png(const std::string &path, const uint8_t *pixels, const uint8_t dac[768]);
