// The page's entry: the program's, resumed by Asyncify, returns to nobody,
// so the exit that a return from main makes is ours to make.
#include <cstdlib>

#include "pc.h"

int main(int argc, char **argv)
{
    exit(program_main(argc, argv));
}
