// The keyboard controller: bytes from the keyboard wait in a queue; one at a
// time is latched at port 0x60 and raises interrupt 9. The next byte waits
// until the handler has acknowledged this one (port 0x61) and ended the
// interrupt (port 0x20).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/keyboard.h"
#include "core/interrupts.h"
#include "core/machine_core.h"
#include "core/runner.h"
#include "machine.h"
#include "pc.h"

namespace {

std::mutex kbdMutex;
std::condition_variable settledCv;
std::deque<uint8_t> pending;
uint8_t data = 0;
bool full = false;
bool strobe = false;
bool delivering = false;
uint8_t control = 0x1C;

std::mutex biosMutex;
std::deque<uint8_t> biosBuffer; // the machine's own type-ahead buffer

bool blocked()
{
    return full || pic_keyboard_in_service();
}

} // namespace

void keyboard_reset()
{
    std::lock_guard<std::mutex> guard(kbdMutex);
    pending.clear();
    data = 0;
    full = false;
    strobe = false;
    delivering = false;
}

void pc_key_send(uint8_t code)
{
    machine_ensure_booted();
    {
        std::lock_guard<std::mutex> guard(kbdMutex);
        pending.push_back(code);
    }
    machine_wake();
}

void keyboard_poll()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(kbdMutex);
            if (pending.empty() || blocked()) {
                settledCv.notify_all();
                return;
            }
            data = pending.front();
            pending.pop_front();
            full = true;
            delivering = true;
            pic_keyboard_raise();
        }
        machine_raise(9);
        {
            std::lock_guard<std::mutex> guard(kbdMutex);
            delivering = false;
        }
        settledCv.notify_all();
    }
}

void pc_keys_settle()
{
    machine_ensure_booted();
    machine_wake();
    std::unique_lock<std::mutex> lock(kbdMutex);
    settledCv.wait_for(lock, std::chrono::seconds(5), [] {
        return !delivering && (pending.empty() || blocked());
    });
}

uint8_t keyboard_read_data()
{
    std::lock_guard<std::mutex> guard(kbdMutex);
    return data;
}

uint8_t keyboard_read_control()
{
    std::lock_guard<std::mutex> guard(kbdMutex);
    return control;
}

void keyboard_write_control(uint8_t value)
{
    std::lock_guard<std::mutex> guard(kbdMutex);
    // Raising bit 7 and dropping it again acknowledges the latched byte.
    if (value & 0x80) {
        strobe = true;
    } else {
        if (strobe)
            full = false;
        strobe = false;
        control = value;
    }
}

void bios_acknowledge_key()
{
    uint8_t value = inp(0x61);
    outp(0x61, value | 0x80);
    outp(0x61, value);
}

void bios_keyboard_handler()
{
    uint8_t code = inp(0x60);
    bios_acknowledge_key();
    outp(0x20, 0x20);
    if (code < 0x80 && code != 0) {
        std::lock_guard<std::mutex> guard(biosMutex);
        if (biosBuffer.size() < 15)
            biosBuffer.push_back(code);
    }
}

void bios_keys_reset()
{
    std::lock_guard<std::mutex> guard(biosMutex);
    biosBuffer.clear();
}

size_t pc_bios_keys_waiting()
{
    std::lock_guard<std::mutex> guard(biosMutex);
    return biosBuffer.size();
}
