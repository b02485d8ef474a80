// The VGA card: 64 KiB of video memory at 0xA0000, the DAC with its
// three-byte cycle, the retrace bit and the video BIOS.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/vga.h"
#include "core/frames.h"
#include "core/machine_core.h"
#include "machine.h"
#include "pc.h"

namespace {

uint8_t memory[65536];
std::mutex dacMutex;
uint8_t dac[768];
uint8_t writeIndex = 0;
int component = 0;
int mode = 3;

// The machine's palette after a mode set: 16 text colours, 16 greys,
// a 6 x 6 x 6 colour cube, then black.
void loadDefaultPalette()
{
    static const uint8_t text[16][3] = {
        {0, 0, 0},   {0, 0, 42},  {0, 42, 0},  {0, 42, 42},  {42, 0, 0},  {42, 0, 42},
        {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    memset(dac, 0, sizeof dac);
    memcpy(dac, text, sizeof text);
    for (int i = 0; i < 16; i++)
        memset(dac + 3 * (16 + i), i * 63 / 15, 3);
    for (int i = 0; i < 216; i++) {
        uint8_t *e = dac + 3 * (32 + i);
        e[0] = static_cast<uint8_t>(i / 36 * 63 / 5);
        e[1] = static_cast<uint8_t>(i / 6 % 6 * 63 / 5);
        e[2] = static_cast<uint8_t>(i % 6 * 63 / 5);
    }
}

bool inRetrace()
{
    // 70 retraces a second, each about a twentieth of the period.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    const int64_t period = 1000000000 / 70;
    return ns % period < period / 20;
}

} // namespace

void vga_reset()
{
    std::lock_guard<std::mutex> guard(dacMutex);
    memset(memory, 0, sizeof memory);
    loadDefaultPalette();
    writeIndex = 0;
    component = 0;
    mode = 3;
}

uint8_t *pc_flat(uint32_t address)
{
    if (address < 0xA0000 || address > 0xAFFFF)
        return nullptr;
    return memory + (address - 0xA0000);
}

void vga_write_port(uint16_t port, uint8_t value)
{
    std::lock_guard<std::mutex> guard(dacMutex);
    if (port == 0x3C8) {
        writeIndex = value;
        component = 0;
    } else if (port == 0x3C9) {
        dac[writeIndex * 3 + component] = value & 63;
        if (++component == 3) {
            component = 0;
            writeIndex++;
        }
    }
}

uint8_t vga_read_port(uint16_t port)
{
    if (port == 0x3DA) {
        if (inRetrace())
            return 0x09;
        // Programs poll this port in a loop; a short nap keeps them off the
        // CPU and is far shorter than a retrace, so none is missed.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return 0x00;
    }
    return 0xFF;
}

void vga_int10(Regs *regs)
{
    uint8_t ah = regs->ax >> 8;
    if (ah == 0x00) {
        int newMode = regs->ax & 0x7F;
        if (newMode != 0x03 && newMode != 0x13)
            return;
        machine_log("mode %02X", newMode);
        {
            std::lock_guard<std::mutex> guard(dacMutex);
            mode = newMode;
            loadDefaultPalette();
            if (newMode == 0x13 && !(regs->ax & 0x80))
                memset(memory, 0, sizeof memory);
        }
        frames_mode_set(newMode);
    } else if (regs->ax == 0x1017 && regs->es_edx) {
        std::lock_guard<std::mutex> guard(dacMutex);
        uint8_t *out = static_cast<uint8_t *>(regs->es_edx);
        for (unsigned i = 0; i < regs->cx && regs->bx + i < 256; i++)
            memcpy(out + 3 * i, dac + 3 * (regs->bx + i), 3);
    }
}

int pc_video_mode()
{
    std::lock_guard<std::mutex> guard(dacMutex);
    return mode;
}

void pc_dac_read(uint8_t rgb[768])
{
    std::lock_guard<std::mutex> guard(dacMutex);
    memcpy(rgb, dac, 768);
}

void vga_snapshot(uint8_t *pixels, uint8_t rgb[768])
{
    std::lock_guard<std::mutex> guard(dacMutex);
    memcpy(pixels, memory, 64000);
    memcpy(rgb, dac, 768);
}

void vga_dac_to_rgb8(const uint8_t values[768], uint8_t rgb[768])
{
    for (int i = 0; i < 768; i++)
        rgb[i] = static_cast<uint8_t>(((values[i] & 63) * 255 + 31) / 63);
}
