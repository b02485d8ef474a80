// The SDL2 window: video memory through the DAC, scaled and stretched to
// 4:3 as a VGA monitor shows 320 x 200; key events become scan codes.
#include <SDL.h>
#include <cerrno>

#include "devices.h"

namespace {

// Shows 320 x 200 palette pictures in a desktop window and passes its key events to pc_key_send.
// window_open makes window, renderer and texture together or leaves none of them; window_show then
// converts a picture into the texture and presents it, while window_poll_events drains SDL's
// queue. The three pointers are the shared state, null while the window is closed.
SDL_Window *window = nullptr;
SDL_Renderer *renderer = nullptr;
SDL_Texture *texture = nullptr;
// Stays set across window_close, so reopening does not initialise video again.
bool videoUp = false;

void sendKey(const SDL_KeyboardEvent &key, bool down)
{
    bool extended = false;
    uint8_t code = scancode_for(key.keysym.scancode, &extended);
    if (code == 0)
        return;
    if (extended)
        pc_key_send(0xE0);
    pc_key_send(down ? code : static_cast<uint8_t>(code | 0x80));
}

} // namespace

bool window_open(int scale)
{
    if (window)
        return true;
    if (!videoUp) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        videoUp = true;
    }
    int factor = scale > 0 ? scale : 3;
    window = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, 320 * factor, 240 * factor,
                              SDL_WINDOW_RESIZABLE);
    if (!window)
        return false;
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) {
        // SDL reads this hint when a texture is created, so it must come before SDL_CreateTexture.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_RenderSetLogicalSize(renderer, 320, 240);
        // Only an explicit scale holds to whole factors; the default stretches freely as the
        // window is resized.
        SDL_RenderSetIntegerScale(renderer, scale > 0 ? SDL_TRUE : SDL_FALSE);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (!renderer || !texture) {
        window_close();
        return false;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    return true;
}

void window_close()
{
    // The texture goes before its renderer, since destroying a renderer frees its textures too.
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

bool window_is_open()
{
    return window != nullptr;
}

void window_poll_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            sendKey(event.key, true);
            break;
        case SDL_KEYUP:
            sendKey(event.key, false);
            break;
        case SDL_QUIT:
            // Closing the window only types Escape, make 0x01 then break 0x81; nothing is
            // destroyed here.
            pc_key_send(0x01);
            pc_key_send(0x81);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                SDL_RenderPresent(renderer);
            break;
        default:
            break;
        }
    }
}

void window_show(const uint8_t *pixels, const uint8_t dac[768])
{
    if (!texture)
        return;
    uint32_t colours[256];
    for (int i = 0; i < 256; i++) {
        // Widens a 6-bit DAC level to 8 bits, rounded to nearest: 63 gives 255, and 32 gives (8160
        // + 31) / 63 = 130.
        uint32_t r = ((dac[3 * i] & 63) * 255 + 31) / 63;
        uint32_t g = ((dac[3 * i + 1] & 63) * 255 + 31) / 63;
        uint32_t b = ((dac[3 * i + 2] & 63) * 255 + 31) / 63;
        colours[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    void *target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &target, &pitch) == 0) {
        for (int y = 0; y < 200; y++) {
            // The pitch is in bytes and may exceed 1280, so the row is found before the cast to
            // 32-bit pixels.
            uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(target) + y * pitch);
            for (int x = 0; x < 320; x++)
                row[x] = colours[pixels[320 * y + x]];
        }
        SDL_UnlockTexture(texture);
    }
    SDL_RenderClear(renderer);
    // The 200 rows fill 240 logical ones, each 1.2 high, which makes the picture 4:3.
    SDL_Rect screen = {0, 0, 320, 240};
    SDL_RenderCopy(renderer, texture, nullptr, &screen);
    SDL_RenderPresent(renderer);
}

void window_set_title(const std::string &title)
{
    if (window)
        SDL_SetWindowTitle(window, title.c_str());
}
