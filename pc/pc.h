// The machine as the DOS program sees it: vectors, ports, BIOS, DOS
// services and video memory. Everything behind these calls is the
// virtual PC; the program and its library include nothing else of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- The DOS machine: what the program would find on the real PC ----

// A protected-mode far pointer as the get-vector service returns it.
struct FarPtr {
    uint32_t offset;
    uint16_t selector;
};

typedef void (*IsrHandler)();

// Code offset and selector under which a handler can be installed.
uint32_t pc_code_offset(IsrHandler handler);
uint16_t pc_code_selector();

// INT 21h, AH = 35h / 25h.
FarPtr dos_getvect(int vector);
void dos_setvect(int vector, FarPtr handler);

// Port I/O.
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

// Software interrupt registers. es_edx is the flat buffer address of the
// DAC block read, given as the host pointer it maps to.
struct Regs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    void *es_edx;
};
void int86(int number, Regs *regs);

// Host pointer of a flat address in the first megabyte (video memory).
uint8_t *pc_flat(uint32_t address);

// INT 21h, AH = 0Bh: non-zero once a key waits in the keyboard buffer.
int dos_kbhit();

// The C library clock of the DOS compiler: 100 ticks per second.
enum { DOS_CLOCKS_PER_SEC = 100 };
uint32_t dos_clock();

// Text streams with DOS line ends ("r" or "w"): writing turns 0x0A into
// 0x0D 0x0A, reading turns the pair back and passes every other byte.
FILE *dos_fopen(const char *name, const char *mode);

// Copies a finished frame into video memory in 32-bit words; with
// pc_present, the only way the machine learns that a frame is complete.
void pc_frame_copy(uint8_t *video, const uint8_t *frame, size_t bytes);

// Finishes a frame that the program drew straight into video memory. It
// counts as a copied frame does: held while paused, paced, shown, captured,
// and followed by the virtual timer's ticks and the scripted keys.
void pc_present();

// ---- The host: the program's entry, and conveniences a DOS PC has no word for ----

// The program's main: each front end's own main (desktop/main.cpp,
// web/main.cpp) calls it with the command line, and ends the process with
// what it returns. A program defines it instead of main, so that the same
// program runs on the desktop and in a page.
int program_main(int argc, char **argv);

// The full name of the program's file, as DOS keeps it after the
// program's environment; empty where the host cannot tell.
const char *pc_program_path();

// True when a person can watch and press keys (a window is open).
bool pc_interactive();
// True when keys can reach the program at all: a window is open, or keys
// are scripted (RENDER_KEYS).
bool pc_can_steer();

// A file of its own beside name, to be written and then put in name's
// place by pc_replace_file: name.PID.N.tmp, made new (never one that is
// there already), open as a DOS text stream for writing; its name goes to
// temp (size bytes). Null when it cannot be made (errno tells why; temp
// is then empty).
FILE *pc_create_beside(const char *name, char *temp, size_t size);

// Puts temp, a file just written beside name, in name's place, synced to
// the disk first, so that a complete name stands at every moment, even
// when the run is killed on the way; the file it replaces is kept as name
// with the extension .bak when its content differs (compared a chunk at a
// time), as a link, or as a copy made before the rename where the file
// system has no links. written is 0 when writing temp failed (errno tells
// why). On any failure (name's place a directory or a link to nothing
// among them) temp is removed, name stays as it was, and the host says why
// on standard error. Non-zero when temp took name's place.
int pc_replace_file(const char *temp, const char *name, int written);

// Keeps a copy of file under a name of its own, counted on from first
// (walks/walk_0001.fil: walks/walk_0002.fil and so on, one past the
// highest there), making the directory; never over a file that is there.
// The name goes to kept (size bytes). A failure is said on standard error.
// Non-zero when kept.
int pc_keep_numbered(const char *file, const char *first, char *kept, size_t size);

// One line for the person running the program, on the host's standard
// error beside the machine's own: what would otherwise pass unseen.
void pc_notice(const char *format, ...) __attribute__((format(printf, 1, 2)));
