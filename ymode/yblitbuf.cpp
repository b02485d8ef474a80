// Blit buffers, PCX files, scaling, flips and colour conversion.
#include "ymode.h"

void clear_blitbuf(blitbuf *image)
{
    *image = blitbuf{};
}

int load_blitbufPCX(const char *, blitbuf *image)
{
    *image = blitbuf{};
    return 0;
}

void scale_blitbuf(uint16_t, uint16_t, blitbuf *, blitbuf *)
{
}
