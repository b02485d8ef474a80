// The page's picture and keyboard: video memory through the DAC on a
// 320 x 200 canvas, stretched to 4:3 by the largest whole factor of device
// pixels that fits its stage; key events of the page become scan codes.
#include <cmath>
#include <cstring>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "devices.h"
#include "web.h"

namespace {

const char *const CANVAS = "#screen";
const char *const STAGE = "#stage";

struct Page {
    uint8_t pixels[64000];
    uint8_t dac[768];
    uint8_t shownPixels[64000];
    uint8_t shownDac[768];
    uint8_t rgba[64000 * 4];
    bool shownOnce = false;
    bool held[256] = {}; // scan codes whose make the program has seen; +128: grey keys
};

Page page;

EM_JS(void, canvasPut, (const uint8_t *rgba), {
    var canvas = Module['canvas'];
    if (!canvas)
        return;
    if (!Module.webImage) {
        Module.webContext = canvas.getContext('2d');
        Module.webImage = Module.webContext.createImageData(320, 200);
    }
    Module.webImage.data.set(HEAPU8.subarray(rgba, rgba + 256000));
    Module.webContext.putImageData(Module.webImage, 0, 0);
});

void fit()
{
    double width = 0, height = 0;
    if (emscripten_get_element_css_size(STAGE, &width, &height) != EMSCRIPTEN_RESULT_SUCCESS)
        return;
    double ratio = emscripten_get_device_pixel_ratio();
    int factor = static_cast<int>(std::floor(std::fmin(width * ratio / 320, height * ratio / 240)));
    if (factor < 1)
        factor = 1;
    emscripten_set_element_css_size(CANVAS, 320 * factor / ratio, 240 * factor / ratio);
}

void paint()
{
    vga_snapshot(page.pixels, page.dac);
    if (page.shownOnce && memcmp(page.pixels, page.shownPixels, sizeof page.pixels) == 0 &&
        memcmp(page.dac, page.shownDac, sizeof page.dac) == 0)
        return;
    memcpy(page.shownPixels, page.pixels, sizeof page.pixels);
    memcpy(page.shownDac, page.dac, sizeof page.dac);
    page.shownOnce = true;
    uint8_t colours[256][4];
    for (int i = 0; i < 256; i++) {
        for (int c = 0; c < 3; c++)
            colours[i][c] = static_cast<uint8_t>(((page.dac[3 * i + c] & 63) * 255 + 31) / 63);
        colours[i][3] = 255;
    }
    for (int i = 0; i < 64000; i++)
        memcpy(page.rgba + 4 * i, colours[page.pixels[i]], 4);
    canvasPut(page.rgba);
}

EM_BOOL onAnimationFrame(double, void *)
{
    if (pc_video_mode() == 0x13)
        paint();
    return EM_TRUE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent *, void *)
{
    fit();
    return EM_FALSE;
}

void sendKey(int slot, bool make)
{
    if (slot & 0x80)
        pc_key_send(0xE0);
    pc_key_send(static_cast<uint8_t>((slot & 0x7F) | (make ? 0 : 0x80)));
}

EM_BOOL onKey(int type, const EmscriptenKeyboardEvent *event, void *)
{
    bool extended = false;
    uint8_t code = webkey_scancode(event->code, &extended);
    if (code == 0)
        return EM_FALSE;
    int slot = code | (extended ? 0x80 : 0);
    bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    // A release whose press went to another page or window is none of ours.
    if (down || page.held[slot]) {
        page.held[slot] = down;
        sendKey(slot, down);
    }
    // The browser keeps its shortcuts and function keys; the rest would scroll the page.
    bool browsers = event->ctrlKey || event->altKey || event->metaKey ||
                    (event->code[0] == 'F' && event->code[1] >= '1' && event->code[1] <= '9');
    return browsers ? EM_FALSE : EM_TRUE;
}

EM_BOOL onBlur(int, const EmscriptenFocusEvent *, void *)
{
    // Their releases will go elsewhere.
    for (int slot = 0; slot < 256; slot++) {
        if (page.held[slot]) {
            page.held[slot] = false;
            sendKey(slot, false);
        }
    }
    return EM_FALSE;
}

} // namespace

void webcanvas_open()
{
    fit();
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onResize);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onKey);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onBlur);
    emscripten_request_animation_frame_loop(onAnimationFrame, nullptr);
}
