// The key table and its router (pc/front/keys.cpp), through the window's
// and the page's ends of it: every row gives its own set-1 codes, and the
// keys the program relies on give the codes it looks for; the host keys,
// which combinations they are, and that their keys never reach the keyboard
// controller while every other key does.
#include <gtest/gtest.h>

#include <SDL.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../pc/core/keyboard.h"
#include "../pc/desktop/sdlkeys.h"
#include "../pc/front/hostactions.h"
#include "../pc/front/keys.h"
#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../pc/web/keys.h"
#include "e2e.h"

namespace {

// Guards the list below. The handler and the tests both take it for each access, and no test may
// hold it while bytes are still being delivered, because the handler needs it to record them.
std::mutex receivedMutex;
std::vector<uint8_t> received;

// Interrupt handler for vector 9 that records each byte. The port is read first, because the
// acknowledge gives up the latched byte; the next byte comes only after both the acknowledge and
// the end of interrupt written to port 0x20. The byte waits in a local, so the lock covers nothing
// but the append.
void recordingHandler()
{
    uint8_t code = inp(0x60);
    bios_acknowledge_key();
    outp(0x20, 0x20);
    std::lock_guard<std::mutex> guard(receivedMutex);
    received.push_back(code);
}

// Gives an action as text, so that a failed comparison prints a word and not a raw enumerator
// value. A new action needs its own case here: anything the switch misses becomes "?", and two
// different missed actions would then compare equal.
const char *actionName(HostAction a)
{
    switch (a) {
    case HostAction::none: return "none";
    case HostAction::fullscreen: return "fullscreen";
    case HostAction::screenshot: return "screenshot";
    case HostAction::record: return "record";
    case HostAction::pause: return "pause";
    case HostAction::slower: return "slower";
    case HostAction::faster: return "faster";
    }
    return "?";
}

// One step of a scripted key sequence. The modifier state is written out with each step, as SDL
// reports it with each event, and is not worked out from the steps before; a script that presses
// Ctrl must also name Ctrl on the keys that follow. For focusLost the key and the modifiers are
// filler.
struct Event {
    enum Kind { down, repeat, up, focusLost } kind;
    SDL_Scancode key;
    unsigned mod;
};

// The two front ends' ends of the router, each fed a key by its own name
// for it, with no modifier held.
struct Router {
    const char *name;
    // Takes both names of the key, so one loop can drive either end; each end uses its own name
    // and ignores the other.
    void (*route)(int sdl, const char *code, bool down);
};

// Passes no modifiers and no repeat flag, and drops the host action returned, since callers look
// only at the bytes.
void windowRoute(int sdl, const char *, bool down)
{
    hostkeys_route(sdl, 0, down, false);
}

// The label is null, so the key goes by its place: KeyD gives 0x20 whatever the layout. The
// browser's flag must have somewhere to go but is not looked at here.
void pageRoute(int, const char *code, bool down)
{
    bool browserKeeps = false;
    webkeys_route(code, nullptr, WebModifiers{}, down, false, &browserKeeps);
}

// The key table tests run in full once for each entry, which holds both front ends to the same
// codes.
const Router ROUTERS[] = {{"window", windowRoute}, {"page", pageRoute}};

// The machine booted afresh with the recording handler on vector 9.
void bootRecording()
{
    bootTestMachine();
    {
        // Drops what an earlier case recorded. The inner block lets go of the lock before the new
        // handler goes in.
        std::lock_guard<std::mutex> guard(receivedMutex);
        received.clear();
    }
    // Comes after the boot, which starts the machine with its own handler on this vector.
    dos_setvect(9, FarPtr{pc_code_offset(recordingHandler), pc_code_selector()});
}

// The bytes that one key event gives the keyboard controller.
std::vector<uint8_t> bytesOf(const Router &router, int sdl, const char *code, bool down)
{
    {
        // Cleared for each event, so the result holds this event's bytes alone. The lock must end
        // with this block: held across the routing and the settling below, it would keep the
        // handler from recording.
        std::lock_guard<std::mutex> guard(receivedMutex);
        received.clear();
    }
    router.route(sdl, code, down);
    // Bytes are delivered one at a time, each waiting for the handler to finish with the last, so
    // the list is complete only after this. An extended key needs two deliveries, such as 0xE0 and
    // then 0x48.
    pc_keys_settle();
    std::lock_guard<std::mutex> guard(receivedMutex);
    return received;
}

// These four builders let the case tables read as scripts. The modifiers default to none, so a
// step with a modifier held has to say so.
Event Down(SDL_Scancode k, unsigned mod = 0) { return {Event::down, k, mod}; }
Event Repeat(SDL_Scancode k, unsigned mod = 0) { return {Event::repeat, k, mod}; }
Event Up(SDL_Scancode k, unsigned mod = 0) { return {Event::up, k, mod}; }
Event FocusLost() { return {Event::focusLost, SDL_SCANCODE_UNKNOWN, 0}; }

} // namespace

// Asks the pure mapping from key and modifiers to action; no machine is booted and no key is sent.
TEST(HostKeys, CombinationsAndTheirActions)
{
    struct Case {
        const char *name;
        SDL_Scancode key;
        unsigned mod;
        HostAction action;
    };
    // The rows pin these rules: either side's Ctrl, Alt or Shift counts; Num Lock and Caps Lock
    // are disregarded; Ctrl and Alt together make no host key, whatever the key. Shift changes the
    // meaning only on F5, where Ctrl gives a screenshot and Ctrl+Shift a recording; with Ctrl+F11,
    // Ctrl+P and Alt+Enter it makes no difference. Pause acts alone or with Alt.
    const Case cases[] = {
        {"alt+enter", SDL_SCANCODE_RETURN, KMOD_LALT, HostAction::fullscreen},
        {"right alt+enter", SDL_SCANCODE_RETURN, KMOD_RALT, HostAction::fullscreen},
        {"alt+keypad enter", SDL_SCANCODE_KP_ENTER, KMOD_LALT, HostAction::fullscreen},
        {"alt+enter with num lock on", SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_NUM, HostAction::fullscreen},
        {"enter alone", SDL_SCANCODE_RETURN, 0, HostAction::none},
        {"ctrl+alt+enter", SDL_SCANCODE_RETURN, KMOD_LCTRL | KMOD_LALT, HostAction::none},
        {"shift+alt+enter", SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_LSHIFT, HostAction::fullscreen},
        {"ctrl+f5", SDL_SCANCODE_F5, KMOD_LCTRL, HostAction::screenshot},
        {"ctrl+f5 with caps lock on", SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_CAPS, HostAction::screenshot},
        {"f5 alone", SDL_SCANCODE_F5, 0, HostAction::none},
        {"alt+f5", SDL_SCANCODE_F5, KMOD_LALT, HostAction::none},
        {"shift+f5", SDL_SCANCODE_F5, KMOD_LSHIFT, HostAction::none},
        {"ctrl+shift+f5", SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LSHIFT, HostAction::record},
        {"right ctrl+right shift+f5", SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_RSHIFT, HostAction::record},
        {"ctrl+alt+f5, the display server's", SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT, HostAction::none},
        {"ctrl+alt+shift+f5", SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT, HostAction::none},
        {"ctrl+f11", SDL_SCANCODE_F11, KMOD_LCTRL, HostAction::slower},
        {"ctrl+f12", SDL_SCANCODE_F12, KMOD_RCTRL, HostAction::faster},
        {"f11 alone", SDL_SCANCODE_F11, 0, HostAction::none},
        {"ctrl+alt+f12", SDL_SCANCODE_F12, KMOD_CTRL | KMOD_ALT, HostAction::none},
        {"ctrl+shift+f11", SDL_SCANCODE_F11, KMOD_LCTRL | KMOD_LSHIFT, HostAction::slower},
        {"pause", SDL_SCANCODE_PAUSE, 0, HostAction::pause},
        {"alt+pause", SDL_SCANCODE_PAUSE, KMOD_LALT, HostAction::pause},
        {"ctrl+p", SDL_SCANCODE_P, KMOD_LCTRL, HostAction::pause},
        {"right ctrl+shift+p", SDL_SCANCODE_P, KMOD_RCTRL | KMOD_LSHIFT, HostAction::pause},
        {"p alone", SDL_SCANCODE_P, 0, HostAction::none},
        {"shift+p", SDL_SCANCODE_P, KMOD_LSHIFT, HostAction::none},
        {"ctrl+alt+p", SDL_SCANCODE_P, KMOD_LCTRL | KMOD_LALT, HostAction::none},
        {"ctrl+up", SDL_SCANCODE_UP, KMOD_LCTRL, HostAction::none},
        {"alt+d", SDL_SCANCODE_D, KMOD_LALT, HostAction::none},
        {"ctrl+escape", SDL_SCANCODE_ESCAPE, KMOD_LCTRL, HostAction::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(actionName(hostkey_action(c.key, c.mod)), actionName(c.action));
    }
}

// The combinations as the lines about them name them; the page's key
// events reach the same actions, and keep them from the browser (Ctrl+F5
// would reload the page, Ctrl+Shift+F5 too).
TEST(HostKeys, CombinationsAsNamedToThePersonAndThePagesKeysReachThem)
{
    struct Named {
        HostAction action;
        const char *names;
    };
    const Named named[] = {
        {HostAction::record, "Ctrl+Shift+F5"},
        {HostAction::screenshot, "Ctrl+F5"},
        {HostAction::pause, "Pause or Ctrl+P"},
        {HostAction::fullscreen, "Alt+Enter or Alt+keypad Enter"},
        {HostAction::slower, "Ctrl+F11"},
        {HostAction::faster, "Ctrl+F12"},
    };
    for (const Named &c : named) {
        SCOPED_TRACE(actionName(c.action));
        EXPECT_EQ(keys_host_key_names(c.action), c.names);
    }

    struct PageKey {
        const char *code;
        // The braces below fill Ctrl, Alt and Shift in that order, then a fourth modifier that
        // stays false in every row.
        WebModifiers mods;
        HostAction action;
        bool browserKeeps;
    };
    // The action and the browser's share are separate answers. Ctrl+R and the up arrow both give
    // no action, yet the browser keeps the first and loses the second.
    const PageKey pageKeys[] = {
        {"F5", {true, false, true, false}, HostAction::record, false},
        {"F5", {true, false, false, false}, HostAction::screenshot, false},
        {"F5", {false, false, false, false}, HostAction::none, true}, // the browser's reload
        {"KeyP", {true, false, false, false}, HostAction::pause, false},
        {"Enter", {false, true, false, false}, HostAction::fullscreen, false},
        {"KeyR", {true, false, false, false}, HostAction::none, true},
        {"ArrowUp", {false, false, false, false}, HostAction::none, false},
    };
    for (const PageKey &c : pageKeys) {
        SCOPED_TRACE(std::string(c.code) + (c.mods.ctrl ? " with Ctrl" : "") + (c.mods.alt ? " with Alt" : "") +
                     (c.mods.shift ? " with Shift" : ""));
        bootTestMachine();
        // Starts as the opposite of what is expected, so the check below passes only if the call
        // really writes the flag. For plain F5, which the browser keeps, it starts false and must
        // come back true.
        bool browserKeeps = !c.browserKeeps;
        EXPECT_STREQ(actionName(webkeys_route(c.code, nullptr, c.mods, true, false, &browserKeeps)), actionName(c.action));
        EXPECT_EQ(browserKeeps, c.browserKeeps);
        // Pairs the press with its release before the next row, since F5 is pressed in three rows
        // running. Its result is not checked.
        webkeys_route(c.code, nullptr, c.mods, false, false, &browserKeeps);
    }
}

TEST(HostKeys, OnlyTheProgramsKeysReachTheKeyboardController)
{
    // The bytes are all that the controller delivered over the whole script, in order; the actions
    // leave out the events that gave none.
    struct Case {
        const char *name;
        std::vector<Event> events;
        std::vector<uint8_t> bytes;
        std::vector<HostAction> actions;
    };
    const unsigned alt = KMOD_LALT, ctrl = KMOD_LCTRL, shift = KMOD_LSHIFT;
    // The press decides whose key it is, and that holds until the release, whatever the modifiers
    // do meanwhile. In the first row Alt's 0x38 and 0xB8 arrive, but Enter's 0x1C and 0x9C do not,
    // nor do its repeats. In the third row Enter went down before Alt, so it stays the program's:
    // its repeat under Alt sends 0x1C again and no fullscreen follows. A held host key acts once;
    // it must be released and pressed again to act a second time.
    const std::vector<Case> cases = {
        {"alt+enter held: alt reaches the program, enter never",
         {Down(SDL_SCANCODE_LALT), Down(SDL_SCANCODE_RETURN, alt), Repeat(SDL_SCANCODE_RETURN, alt),
          Repeat(SDL_SCANCODE_RETURN, alt), Up(SDL_SCANCODE_RETURN, alt), Up(SDL_SCANCODE_LALT)},
         {0x38, 0xB8},
         {HostAction::fullscreen}},
        {"alt let go before enter",
         {Down(SDL_SCANCODE_LALT), Down(SDL_SCANCODE_RETURN, alt), Up(SDL_SCANCODE_LALT),
          Up(SDL_SCANCODE_RETURN)},
         {0x38, 0xB8},
         {HostAction::fullscreen}},
        {"enter pressed before alt stays the program's key",
         {Down(SDL_SCANCODE_RETURN), Down(SDL_SCANCODE_LALT), Repeat(SDL_SCANCODE_RETURN, alt),
          Up(SDL_SCANCODE_RETURN, alt), Up(SDL_SCANCODE_LALT)},
         {0x1C, 0x38, 0x1C, 0x9C, 0xB8},
         {}},
        {"ctrl+f5 held gives one screenshot",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_F5, ctrl), Repeat(SDL_SCANCODE_F5, ctrl),
          Up(SDL_SCANCODE_F5, ctrl), Up(SDL_SCANCODE_LCTRL)},
         {0x1D, 0x9D},
         {HostAction::screenshot}},
        {"ctrl+shift+f5 twice starts and stops a recording, f5 never reaching the program",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_LSHIFT, ctrl), Down(SDL_SCANCODE_F5, ctrl | shift),
          Repeat(SDL_SCANCODE_F5, ctrl | shift), Up(SDL_SCANCODE_F5, ctrl | shift), Down(SDL_SCANCODE_F5, ctrl | shift),
          Up(SDL_SCANCODE_F5, ctrl | shift), Up(SDL_SCANCODE_LSHIFT, ctrl), Up(SDL_SCANCODE_LCTRL)},
         {0x1D, 0x2A, 0xAA, 0x9D},
         {HostAction::record, HostAction::record}},
        {"shift let go during ctrl+shift+f5: one recording, then a screenshot",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_LSHIFT, ctrl), Down(SDL_SCANCODE_F5, ctrl | shift),
          Up(SDL_SCANCODE_LSHIFT, ctrl), Repeat(SDL_SCANCODE_F5, ctrl), Up(SDL_SCANCODE_F5, ctrl),
          Down(SDL_SCANCODE_F5, ctrl), Up(SDL_SCANCODE_F5, ctrl), Up(SDL_SCANCODE_LCTRL)},
         {0x1D, 0x2A, 0xAA, 0x9D},
         {HostAction::record, HostAction::screenshot}},
        {"ctrl+p held pauses once, p never reaching the program",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_P, ctrl), Repeat(SDL_SCANCODE_P, ctrl),
          Up(SDL_SCANCODE_P, ctrl), Up(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_P), Up(SDL_SCANCODE_P)},
         {0x1D, 0x9D, 0x19, 0x99},
         {HostAction::pause}},
        {"right ctrl+f12 twice, right ctrl behind its prefix",
         {Down(SDL_SCANCODE_RCTRL), Down(SDL_SCANCODE_F12, KMOD_RCTRL), Up(SDL_SCANCODE_F12, KMOD_RCTRL),
          Down(SDL_SCANCODE_F12, KMOD_RCTRL), Up(SDL_SCANCODE_F12, KMOD_RCTRL), Up(SDL_SCANCODE_RCTRL)},
         {0xE0, 0x1D, 0xE0, 0x9D},
         {HostAction::faster, HostAction::faster}},
        {"ctrl+f11",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_F11, ctrl), Up(SDL_SCANCODE_F11, ctrl),
          Up(SDL_SCANCODE_LCTRL)},
         {0x1D, 0x9D},
         {HostAction::slower}},
        {"pause, then alt+pause",
         {Down(SDL_SCANCODE_PAUSE), Up(SDL_SCANCODE_PAUSE), Down(SDL_SCANCODE_LALT),
          Down(SDL_SCANCODE_PAUSE, alt), Up(SDL_SCANCODE_PAUSE, alt), Up(SDL_SCANCODE_LALT)},
         {0x38, 0xB8},
         {HostAction::pause, HostAction::pause}},
        {"f5 and enter without their modifiers are the program's",
         {Down(SDL_SCANCODE_F5), Up(SDL_SCANCODE_F5), Down(SDL_SCANCODE_RETURN), Up(SDL_SCANCODE_RETURN)},
         {0x3F, 0xBF, 0x1C, 0x9C},
         {}},
        {"ctrl+alt+enter is no host key",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_LALT, ctrl), Down(SDL_SCANCODE_RETURN, ctrl | alt),
          Up(SDL_SCANCODE_RETURN, ctrl | alt), Up(SDL_SCANCODE_LALT, ctrl), Up(SDL_SCANCODE_LCTRL)},
         {0x1D, 0x38, 0x1C, 0x9C, 0xB8, 0x9D},
         {}},
        {"a held arrow repeats its make code",
         {Down(SDL_SCANCODE_UP), Repeat(SDL_SCANCODE_UP), Up(SDL_SCANCODE_UP)},
         {0xE0, 0x48, 0xE0, 0x48, 0xE0, 0xC8},
         {}},
        {"losing the keyboard releases held keys, once",
         {Down(SDL_SCANCODE_RIGHT), Down(SDL_SCANCODE_LCTRL), FocusLost(), Up(SDL_SCANCODE_RIGHT, ctrl),
          Up(SDL_SCANCODE_LCTRL)},
         {0xE0, 0x4D, 0x1D, 0xE0, 0xCD, 0x9D},
         {}},
        {"alt let go while enter still repeats",
         {Down(SDL_SCANCODE_LALT), Down(SDL_SCANCODE_RETURN, alt), Up(SDL_SCANCODE_LALT),
          Repeat(SDL_SCANCODE_RETURN), Repeat(SDL_SCANCODE_RETURN), Up(SDL_SCANCODE_RETURN)},
         {0x38, 0xB8},
         {HostAction::fullscreen}},
        {"losing the keyboard during ctrl+f5, whose releases go elsewhere",
         {Down(SDL_SCANCODE_LCTRL), Down(SDL_SCANCODE_F5, ctrl), FocusLost(), Down(SDL_SCANCODE_F5),
          Up(SDL_SCANCODE_F5)},
         {0x1D, 0x9D, 0x3F, 0xBF},
         {HostAction::screenshot}},
        {"a repeat whose press went elsewhere acts not",
         {Repeat(SDL_SCANCODE_F12, ctrl), Up(SDL_SCANCODE_F12, ctrl)},
         {},
         {}},
        {"a release whose press went elsewhere sends nothing",
         {Up(SDL_SCANCODE_ESCAPE)},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootRecording();
        std::vector<HostAction> actions;
        for (const Event &e : c.events) {
            // Losing the focus is not a key event, so it goes round the router. With Right and
            // Ctrl held it sends their releases, 0xE0 0xCD and 0x9D, and the real releases that
            // come later must add nothing.
            if (e.kind == Event::focusLost) {
                keys_release_all();
                continue;
            }
            // A repeat counts as down too; only the last argument tells it from a fresh press.
            // That is how a held Ctrl+F5 can give one screenshot and a held arrow several make
            // codes.
            HostAction a = hostkeys_route(e.key, e.mod, e.kind != Event::up, e.kind == Event::repeat);
            if (a != HostAction::none)
                actions.push_back(a);
        }
        // Must come before the lock is taken, because the handler takes the same lock for each
        // byte still on its way.
        pc_keys_settle();
        // Held to the end of this pass and released before the next one boots, which locks the
        // same mutex again.
        std::lock_guard<std::mutex> guard(receivedMutex);
        EXPECT_EQ(received, c.bytes);
        // Both lists are turned into names, so a mismatch prints readable words.
        std::vector<std::string> got, want;
        for (HostAction a : actions)
            got.push_back(actionName(a));
        for (HostAction a : c.actions)
            want.push_back(actionName(a));
        EXPECT_EQ(got, want);
    }
}

TEST(KeyTable, EveryRowGivesItsOwnCodesThroughBothFrontEnds)
{
    for (const Router &router : ROUTERS) {
        SCOPED_TRACE(router.name);
        // One boot serves the whole table for this front end, since the bytes are cleared before
        // each key event and each key is released before the next is pressed.
        bootRecording();
        // The expected bytes are built from the row itself, so this proves that both ends find the
        // row and send it rightly, not that the row's numbers are right. The next test holds some
        // keys to codes written out by hand.
        for (const KeyRow &row : key_table()) {
            SCOPED_TRACE(row.code);
            std::vector<uint8_t> make, brk; // a row of make 0 gives nothing
            // The prefix stands before the make code and again before the break code, as two
            // separate bytes each time.
            if (row.make != 0 && row.extended) {
                make.push_back(0xE0);
                brk.push_back(0xE0);
            }
            if (row.make != 0) {
                make.push_back(row.make);
                // In set 1 the break code is the make code with bit 7 set: 0x20 becomes 0xA0, and
                // an extended 0x48 becomes 0xE0 0xC8.
                brk.push_back(static_cast<uint8_t>(row.make | 0x80));
            }
            // The press has to come first, because a release whose press was never seen sends
            // nothing.
            EXPECT_EQ(bytesOf(router, row.sdl, row.code, true), make);
            EXPECT_EQ(bytesOf(router, row.sdl, row.code, false), brk);
        }
    }
}

// Said here by SDL's names and the page's, not read from the table.
TEST(KeyTable, TheProgramsKeysGiveTheCodesItLooksFor)
{
    // The same physical key under both front ends' names, with the full byte sequences, prefix
    // included.
    struct Case {
        const char *name;
        SDL_Scancode sdl;
        const char *code;
        std::vector<uint8_t> make, brk;
    };
    // The arrows are listed with their prefix because it is what sets them apart: in set 1, 0x48
    // without 0xE0 is the keypad's 8.
    const Case cases[] = {
        {"Esc", SDL_SCANCODE_ESCAPE, "Escape", {0x01}, {0x81}},
        {"D", SDL_SCANCODE_D, "KeyD", {0x20}, {0xA0}},
        {"up", SDL_SCANCODE_UP, "ArrowUp", {0xE0, 0x48}, {0xE0, 0xC8}},
        {"down", SDL_SCANCODE_DOWN, "ArrowDown", {0xE0, 0x50}, {0xE0, 0xD0}},
        {"left", SDL_SCANCODE_LEFT, "ArrowLeft", {0xE0, 0x4B}, {0xE0, 0xCB}},
        {"right", SDL_SCANCODE_RIGHT, "ArrowRight", {0xE0, 0x4D}, {0xE0, 0xCD}},
        {"the ISO key beside left shift", SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash", {0x56}, {0xD6}},
    };
    for (const Router &router : ROUTERS) {
        SCOPED_TRACE(router.name);
        bootRecording();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(bytesOf(router, c.sdl, c.code, true), c.make);
            EXPECT_EQ(bytesOf(router, c.sdl, c.code, false), c.brk);
        }
    }
}

TEST(KeyTable, EachKeyIsOneRowUnderANameSdlKnows)
{
    // Two sets, since each name must be unique by itself: two rows could share a scancode under
    // different page names, or the other way round.
    std::set<int> sdls;
    std::set<std::string> codes;
    for (const KeyRow &row : key_table()) {
        SCOPED_TRACE(row.code);
        // SDL gives an empty string, not null, for a scancode it has no name for, so the result
        // can be compared and printed directly.
        const char *sdlName = SDL_GetScancodeName(static_cast<SDL_Scancode>(row.sdl));
        // SDL 2 has the ISO key's constant but no name for it; the test above holds it to the constant.
        if (row.sdl != SDL_SCANCODE_NONUSBACKSLASH) {
            EXPECT_STRNE(sdlName, "") << "SDL scancode " << row.sdl;
        }
        // The insertion reports false when the value is already there, so the second of two
        // clashing rows fails and is named in the message.
        EXPECT_TRUE(sdls.insert(row.sdl).second) << "SDL scancode " << row.sdl << " (" << sdlName << ") in two rows";
        EXPECT_TRUE(codes.insert(row.code).second) << "in two rows";
    }
}

// The page's keys by KeyboardEvent.code and .key: a letter by its label,
// every other key by its place; a release goes where its press went. The
// browser keeps Tab (out of the picture) and what Ctrl holds.
TEST(PageKeys, LettersGoByTheirLabelsTheRestByTheirPlaces)
{
    // The code is the key's place and the key is its label at the time of the event, so the two
    // events of one key may carry different labels. Ctrl defaults to false and is written only
    // where a case needs it.
    struct Press {
        const char *code, *key;
        bool down;
        bool ctrl = false;
    };
    struct Case {
        const char *name;
        std::vector<Press> events;
        std::vector<uint8_t> bytes;
        std::vector<HostAction> actions;
        std::vector<bool> browserKeeps; // each event's
    };
    // In the first case the place says H and the label says d, so D's 0x20 is sent. When the label
    // changes before the release, the release still sends D's 0xA0: the press is remembered, and
    // the new label is not looked up. Ctrl with the key labelled P sends no bytes at all; its
    // press is kept from the browser, its release is not. Tab shows that sending bytes and leaving
    // the key to the browser can go together.
    const std::vector<Case> cases = {
        {"the key labelled D at H's place (Dvorak)", {{"KeyH", "d", true}, {"KeyH", "d", false}}, {0x20, 0xA0}, {},
         {false, false}},
        {"the key at D's place labelled E", {{"KeyD", "e", true}, {"KeyD", "e", false}}, {0x12, 0x92}, {},
         {false, false}},
        {"a capital is the same letter", {{"KeyQ", "D", true}, {"KeyQ", "d", false}}, {0x20, 0xA0}, {},
         {false, false}},
        {"a label of no Latin letter goes by the place", {{"KeyD", "\xd0\xb2", true}, {"KeyD", "\xd0\xb2", false}},
         {0x20, 0xA0}, {}, {false, false}},
        {"a label changed while held: the release goes where the press went",
         {{"KeyH", "d", true}, {"KeyH", "\xe2\x88\x82", false}}, {0x20, 0xA0}, {}, {false, false}},
        {"an arrow by its place", {{"ArrowLeft", "ArrowLeft", true}, {"ArrowLeft", "ArrowLeft", false}},
         {0xE0, 0x4B, 0xE0, 0xCB}, {}, {false, false}},
        {"Ctrl with the key labelled P pauses", {{"KeyR", "p", true, true}, {"KeyR", "p", false, true}}, {},
         {HostAction::pause}, {false, true}},
        {"Tab reaches the program and leaves the picture", {{"Tab", "Tab", true}, {"Tab", "Tab", false}},
         {0x0F, 0x8F}, {}, {true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootRecording();
        std::vector<std::string> got, want;
        std::vector<bool> kept;
        for (const Press &p : c.events) {
            // Fresh for each event, so a true left by one event cannot pass for the answer to the
            // next.
            bool browserKeeps = false;
            // Only Ctrl ever varies. Shift stays false even for the capital D, so that case rests
            // on the label alone.
            HostAction a = webkeys_route(p.code, p.key, WebModifiers{p.ctrl, false, false, false}, p.down, false, &browserKeeps);
            if (a != HostAction::none)
                got.push_back(actionName(a));
            // Added for every event, releases and events without an action included, so the list
            // lines up one to one with the case's own.
            kept.push_back(browserKeeps);
        }
        pc_keys_settle();
        {
            // Locked only after the settling above, for the handler's sake, and let go at the end
            // of this block.
            std::lock_guard<std::mutex> guard(receivedMutex);
            EXPECT_EQ(received, c.bytes);
        }
        for (HostAction a : c.actions)
            want.push_back(actionName(a));
        EXPECT_EQ(got, want);
        EXPECT_EQ(kept, c.browserKeeps);
    }
}
