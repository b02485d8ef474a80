// pcxview as a whole on a fuzzed file: its own reader, the library's
// loader, the shrinking to the screen, the caption and the one frame.
#include "harness.h"

#include "../pc/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (fuzz_start({"font8x8.fnt"}, [] {}), true);
    (void)ready;
    fuzz_write("f.pcx", data, size);
    char program[] = "pcxview";
    char name[] = "f.pcx";
    char *argv[] = {program, name, nullptr};
    int status = program_main(2, argv);
    fuzz_check(status == 0 || status == -1, "an exit status other than 0 and -1");
    return 0;
}
