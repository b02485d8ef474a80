// The SDL2 window: video memory through the DAC, scaled and stretched to
// 4:3 as a VGA monitor shows 320 x 200, with black bars around it at any
// window size, and in fullscreen a mark for paused and recording; key
// events become scan codes, apart from the host keys.
#include <SDL.h>
#include <X11/Xlib.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "core/capture.h"
#include "core/machine_core.h"
#include "core/present.h"
#include "core/vga.h"
#include "core/window.h"
#include "desktop/sdlkeys.h"
#include "front/hostactions.h"
#include "front/keys.h"
#include "pc.h"

namespace {

SDL_Window *window = nullptr;
std::atomic<bool> windowOpen{false};
SDL_Renderer *renderer = nullptr;
SDL_Texture *texture = nullptr;
bool videoUp = false;

// The largest whole factor up to the one asked for at which the window
// still fits on the desktop.
int startFactor(int asked)
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return asked;
    int factor = asked;
    while (factor > 1 && (320 * factor > usable.w || 240 * factor > usable.h))
        factor--;
    return factor;
}

// In fullscreen nobody sees the title: a small mark in the picture's top
// left corner says recording (a red square) and paused (two white bars).
// It goes onto what the window shows only, never into the picture that
// screenshots and captures take.
struct Mark {
    bool recording = false;
    bool paused = false;
    bool operator==(const Mark &) const = default;
};
Mark markShown;

Mark markWanted()
{
    Mark mark;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
        mark.recording = capture_recording();
        mark.paused = present_paused();
    }
    return mark;
}

// Each shape on a black edge of one logical pixel, seen on any picture.
void fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    SDL_Rect edge = {x - 1, y - 1, w + 2, h + 2};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer, &edge);
    SDL_Rect inside = {x, y, w, h};
    SDL_SetRenderDrawColor(renderer, r, g, b, 255);
    SDL_RenderFillRect(renderer, &inside);
}

void drawMark(const Mark &mark)
{
    int x = 5;
    if (mark.recording) {
        fill(x, 5, 8, 8, 224, 0, 0);
        x += 12;
    }
    if (mark.paused) {
        fill(x, 5, 3, 8, 255, 255, 255);
        fill(x + 5, 5, 3, 8, 255, 255, 255);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
}

void redraw()
{
    SDL_RenderClear(renderer);
    SDL_Rect screen = {0, 0, 320, 240};
    SDL_RenderCopy(renderer, texture, nullptr, &screen);
    markShown = markWanted();
    drawMark(markShown);
    SDL_RenderPresent(renderer);
}

// A window destroyed by another client (a task bar's kill, `xdotool
// windowclose`) makes SDL's next requests on it fail, and Xlib's own handler
// would end the process from this thread, the walk lost. Any error of ours
// on the display ends the walk as the close button does instead.
std::atomic<bool> displayFailed{false};
bool quitSent = false;

int onDisplayError(Display *, XErrorEvent *)
{
    displayFailed = true;
    return 0;
}

// SDL loads Xlib itself; the handler goes into that copy.
void guardDisplayErrors()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0)
        return;
    void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib)
        return;
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler")))
        set(onDisplayError);
    dlclose(xlib);
}

void onKey(const SDL_KeyboardEvent &key, bool down)
{
    host_action_run(hostkeys_route(key.keysym.scancode, key.keysym.mod, down, key.repeat != 0));
}

} // namespace

bool window_display_present()
{
    const char *x = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

bool window_open(int scale)
{
    if (window)
        return true;
    if (!videoUp) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        videoUp = true;
        // With no display answering, SDL falls back to drawing offscreen,
        // where nobody sees the window; only a driver asked for by name counts.
        const char *driver = SDL_GetCurrentVideoDriver();
        bool unseen = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
        if (unseen && !getenv("SDL_VIDEODRIVER")) {
            window_close();
            return false;
        }
        guardDisplayErrors();
    }
    int factor = startFactor(scale > 0 ? scale : 3);
    window = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, 320 * factor, 240 * factor,
                              SDL_WINDOW_RESIZABLE);
    if (!window)
        return false;
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer) {
        // The logical 320 x 240 keeps 4:3 with bars; whole factors unless asked to fit.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_RenderSetLogicalSize(renderer, 320, 240);
        SDL_RenderSetIntegerScale(renderer, scale > 0 ? SDL_TRUE : SDL_FALSE);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (!renderer || !texture) {
        window_close();
        return false;
    }
    // After the renderer, which may have made the window anew.
    SDL_SetWindowMinimumSize(window, 320, 240);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    void *target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &target, &pitch) == 0) {
        memset(target, 0, static_cast<size_t>(pitch) * 200);
        SDL_UnlockTexture(texture);
    }
    redraw();
    windowOpen = true;
    displayFailed = false;
    quitSent = false;
    return true;
}

void window_close()
{
    if (displayFailed) {
        // The display took the window away: destroying what is gone, or SDL
        // going down (which puts Xlib's own handler back first), would only
        // raise more errors, and Xlib ends the process on them.
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        windowOpen = false;
        return;
    }
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    windowOpen = false;
    // SDL goes down with its window, so that none of its state (its error
    // text kept per thread, too) outlives the machine's thread.
    if (videoUp)
        SDL_Quit();
    videoUp = false;
}

bool window_is_open()
{
    // Asked from the program's thread too, while this one opens and closes.
    return windowOpen.load();
}

void window_poll_events()
{
    if (displayFailed && !quitSent) {
        quitSent = true;
        machine_request_quit();
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            onKey(event.key, true);
            break;
        case SDL_KEYUP:
            onKey(event.key, false);
            break;
        case SDL_QUIT:
            machine_request_quit();
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                keys_release_all(); // their releases will go to another window
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw();
            break;
        default:
            break;
        }
    }
    // Paused, no frame comes to draw a new mark with.
    if (window && !displayFailed && markWanted() != markShown)
        redraw();
}

void window_show(const uint8_t *pixels, const uint8_t dac[768])
{
    if (!texture)
        return;
    uint8_t rgb[768];
    vga_dac_to_rgb8(dac, rgb);
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    void *target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &target, &pitch) == 0) {
        for (int y = 0; y < 200; y++) {
            uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(target) + y * pitch);
            for (int x = 0; x < 320; x++)
                row[x] = colours[pixels[320 * y + x]];
        }
        SDL_UnlockTexture(texture);
    }
    redraw();
}

void window_toggle_fullscreen()
{
    if (!window)
        return;
    bool on = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void window_set_title(const std::string &title)
{
    if (window)
        SDL_SetWindowTitle(window, title.c_str());
}
