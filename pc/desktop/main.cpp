// The desktop's entry. The machine powers up at the program's first call on
// it and off as the process exits.
#include "pc.h"

int main(int argc, char **argv)
{
    return program_main(argc, argv);
}
