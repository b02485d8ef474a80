// The front end's captures: RENDER_CAPTURE's frames and the screenshots and
// recordings the host keys ask for. Each front end supplies them
// (desktop/capture.cpp, web/capture.cpp).
#pragma once

#include <cstdint>
#include <string>

void capture_reset(); // finishes the capture in progress and starts the configured one
void capture_frame(uint32_t index); // video memory as it stands, frames from 0
void capture_finish();
// Writes the newest picture of the window as the next free render_NNNN.png
// in dir and says so on standard error; the file's name, or empty on failure.
std::string capture_screenshot(const std::string &dir);
// Starts recording the window's frames to the next free render_NNNN.gif in
// dir, or completes the recording in progress; each said on standard error.
// The name started, or empty.
std::string capture_toggle_recording(const std::string &dir);
bool capture_recording();
