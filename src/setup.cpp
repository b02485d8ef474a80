// Start position, lookup tables, the wall list and graphics start-up.
#include "render.h"

int32_t Sin[360];
int32_t Cos[360];
int32_t Tan[360];
int32_t colCos[320];
WallList wallList;
blitbuf blit1_image;
blitbuf wall_image;
blitbuf floor_image;
blitbuf ceiling_image;

void Setup()
{
}

void SetupTables()
{
    CreateWallList();
}

void CreateWallList()
{
}

// Loads one texture file and resamples it to 64 x 64. The scratch image
// gives its storage back each time; an unreadable file ends the run, since
// an empty image cannot be scaled.
static void loadTexture(const char *name, blitbuf *texture)
{
    clear_blitbuf(&blit1_image);
    if (!load_blitbufPCX(name, &blit1_image) || !blit1_image.pixels) {
        char message[128];
        snprintf(message, sizeof message, "fatal error: graphinit: Cannot load '%s' file\n", name);
        E_Fatal(message);
    }
    scale_blitbuf(64, 64, &blit1_image, texture);
    if (!texture->pixels)
        E_Fatal("fatal error: graphinit: Cannot allocate the textures\n");
}

void graphinit()
{
    set320x200x256();
    loadTexture("wall.pcx", &wall_image);
    loadTexture("floor.pcx", &floor_image);
    loadTexture("ceiling.pcx", &ceiling_image);
}
