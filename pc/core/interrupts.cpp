// Interrupt vectors, the machine's own handlers, the interrupt controller's
// keyboard line and the divide fault.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "core/interrupts.h"
#include "core/keyboard.h"
#include "core/machine_core.h"
#include "pc.h"

namespace {

// Gives handler functions made-up far addresses, keeps a table of 256 of them, and turns an entry
// back into a function when its interrupt is raised. offsetOf hands out the offsets and handlerAt
// reverses them. interrupts_dispatch goes from vector to address to call. The keyboard flag stands
// apart: pic_keyboard_raise sets it, and pic_write or a reset clears it.
const uint16_t PROGRAM_SELECTOR = 0x0170;
const uint16_t MACHINE_SELECTOR = 0x0008;
const uint32_t CODE_BASE = 0x1000;
const uint32_t CODE_STRIDE = 0x10;

std::mutex codeMutex;
std::vector<IsrHandler> code; // offset CODE_BASE + i * CODE_STRIDE runs code[i]
FarPtr vectors[256];
std::atomic<bool> keyboardInService{false};

void emptyHandler() {}

void divideFaultHandler()
{
    exit(-1);
}

uint32_t offsetOf(IsrHandler handler)
{
    std::lock_guard<std::mutex> guard(codeMutex);
    // A handler already listed keeps its first offset. The third distinct one gets 0x1000 + 2 *
    // 0x10 = 0x1020.
    for (size_t i = 0; i < code.size(); i++)
        if (code[i] == handler)
            return CODE_BASE + static_cast<uint32_t>(i) * CODE_STRIDE;
    code.push_back(handler);
    return CODE_BASE + static_cast<uint32_t>(code.size() - 1) * CODE_STRIDE;
}

IsrHandler handlerAt(FarPtr p)
{
    std::lock_guard<std::mutex> guard(codeMutex);
    // The lower bound is tested first because the unsigned subtraction would wrap. 0x1020 gives
    // index 2; 0x1028 falls between strides and gives null.
    if (p.offset < CODE_BASE || (p.offset - CODE_BASE) % CODE_STRIDE != 0)
        return nullptr;
    size_t i = (p.offset - CODE_BASE) / CODE_STRIDE;
    return i < code.size() ? code[i] : nullptr;
}

void onDivideFault(int)
{
    // Said before the program's handler, which ends the process and says nothing.
    static const char line[] = "render: divide error in the program (interrupt 0); it ends with status 255\n";
    ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    (void)written;
    // The handler on vector 0 does not return; if it did, the faulting
    // division would run again.
    interrupts_dispatch(0);
    _exit(255);
}

} // namespace

uint32_t pc_code_offset(IsrHandler handler)
{
    return offsetOf(handler);
}

uint16_t pc_code_selector()
{
    return PROGRAM_SELECTOR;
}

FarPtr dos_getvect(int vector)
{
    machine_ensure_booted();
    return vectors[vector & 0xFF];
}

void dos_setvect(int vector, FarPtr handler)
{
    machine_ensure_booted();
    machine_log("setvect %02X %s", vector & 0xFF,
                handler.selector == PROGRAM_SELECTOR ? "program" : "machine");
    std::lock_guard<std::mutex> guard(codeMutex);
    vectors[vector & 0xFF] = handler;
}

void interrupts_reset()
{
    // The code list is not cleared, so offsets handed out before a reset still lead to the same
    // handlers.
    for (FarPtr &v : vectors)
        v = FarPtr{offsetOf(emptyHandler), MACHINE_SELECTOR};
    vectors[0] = FarPtr{offsetOf(divideFaultHandler), MACHINE_SELECTOR};
    vectors[9] = FarPtr{offsetOf(bios_keyboard_handler), MACHINE_SELECTOR};
    keyboardInService = false;
    struct sigaction action = {};
    action.sa_handler = onDivideFault;
    action.sa_flags = SA_NODEFER;
    sigaction(SIGFPE, &action, nullptr);
}

void interrupts_dispatch(int vector)
{
    FarPtr target;
    {
        // The lock covers only the copy: handlerAt takes this non-recursive mutex again, and a
        // handler may call dos_setvect.
        std::lock_guard<std::mutex> guard(codeMutex);
        target = vectors[vector & 0xFF];
    }
    if (IsrHandler handler = handlerAt(target))
        handler();
}

void pic_write(uint8_t value)
{
    // Until this value arrives, keyboard_poll holds back the next byte.
    if (value == 0x20)
        keyboardInService = false;
}

bool pic_keyboard_in_service()
{
    return keyboardInService.load();
}

void pic_keyboard_raise()
{
    keyboardInService = true;
}
