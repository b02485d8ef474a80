// The page's window: a 320 x 200 canvas (#screen) showing video memory
// through the DAC, painted on the browser's animation frames; the page
// itself fits it to its stage (page/fit.js), before a walk, during it and
// after it. The canvas's key events go to the page's keys (a control of
// the page that has the focus keeps its own), fullscreen is the whole
// page's (the status and the log stay in view), and the title is the
// document's.
#include <cstring>
#include <string>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "core/vga.h"
#include "core/window.h"
#include "front/hostactions.h"
#include "front/keys.h"
#include "pc.h"
#include "web/keys.h"

namespace {

const char *const CANVAS = "#screen";

struct Canvas {
    bool open = false;
    bool listening = false;
    bool painted = true; // the picture handed over is on the canvas
    // The picture handed over: it stays as it is until the next one comes,
    // and most are never painted (unpaced, many a browser frame), so it is
    // not copied.
    const uint8_t *pixels = nullptr;
    const uint8_t *dac = nullptr;
    uint32_t rgba[64000];
};
Canvas canvas;

EM_JS(void, canvasPut, (const uint32_t *rgba), {
    var screen = Module['canvas'];
    if (!screen)
        return;
    if (!Module.webImage) {
        Module.webContext = screen.getContext('2d');
        Module.webImage = Module.webContext.createImageData(320, 200);
    }
    Module.webImage.data.set(HEAPU8.subarray(rgba, rgba + 256000));
    Module.webContext.putImageData(Module.webImage, 0, 0);
});

EM_JS(void, canvasShowOpen, (bool open), {
    var screen = Module['canvas'];
    if (screen)
        screen.classList.toggle('closed', !open);
});

// The page's Alt+Enter does the same once no walk has the keys.
EM_JS(void, pageToggleFullscreen, (), {
    if (document.fullscreenElement)
        document.exitFullscreen();
    else if (document.documentElement.requestFullscreen)
        document.documentElement.requestFullscreen().catch(function() {});
});

void paint()
{
    uint8_t rgb[768];
    vga_dac_to_rgb8(canvas.dac, rgb);
    // ImageData's bytes are red, green, blue, alpha: one little-endian word a pixel.
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | rgb[3 * i + 2] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i];
    for (int i = 0; i < 64000; i++)
        canvas.rgba[i] = colours[canvas.pixels[i]];
    canvasPut(canvas.rgba);
    canvas.painted = true;
}

EM_BOOL onAnimationFrame(double, void *)
{
    if (!canvas.painted)
        paint();
    return canvas.open ? EM_TRUE : EM_FALSE;
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent *event, void *)
{
    bool browserKeeps = true;
    WebModifiers mods{event->ctrlKey != 0, event->altKey != 0, event->shiftKey != 0, event->metaKey != 0};
    host_action_run(webkeys_route(event->code, event->key, mods, type == EMSCRIPTEN_EVENT_KEYDOWN, event->repeat,
                                  &browserKeeps));
    return !browserKeeps;
}

EM_BOOL onBlur(int, const EmscriptenFocusEvent *, void *)
{
    keys_release_all(); // their releases will go elsewhere
    return EM_FALSE;
}

void listen(bool on)
{
    if (canvas.listening == on)
        return;
    canvas.listening = on;
    emscripten_set_keydown_callback(CANVAS, nullptr, EM_FALSE, on ? onKey : nullptr);
    emscripten_set_keyup_callback(CANVAS, nullptr, EM_FALSE, on ? onKey : nullptr);
    emscripten_set_blur_callback(CANVAS, nullptr, EM_FALSE, on ? onBlur : nullptr);
}

} // namespace

bool window_display_present()
{
    return true; // the page is the display
}

bool window_open(int)
{
    if (canvas.open)
        return true;
    canvas.open = true;
    listen(true);
    canvasShowOpen(true);
    emscripten_request_animation_frame_loop(onAnimationFrame, nullptr);
    return true;
}

void window_close()
{
    // The last picture stays on the page; the keys are the browser's again.
    canvas.open = false;
    listen(false);
    canvasShowOpen(false);
}

bool window_is_open()
{
    return canvas.open;
}

void window_show(const uint8_t *pixels, const uint8_t dac[768])
{
    canvas.pixels = pixels;
    canvas.dac = dac;
    canvas.painted = false;
}

void window_set_title(const std::string &title)
{
    emscripten_set_window_title(title.c_str());
}

void window_toggle_fullscreen()
{
    pageToggleFullscreen();
}
