// Start position, lookup tables, the wall list and graphics start-up.
#include <cstdarg>
#include <cstdlib>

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
const char *worldDir = nullptr;

// Messages name the file alone, as they always did.
const char *worldFile(const char *name)
{
    static char path[4096];
    if (!worldDir)
        return name;
    snprintf(path, sizeof path, "%s/%s", worldDir, name);
    return path;
}

// Ends the start-up with a message built like printf's.
[[noreturn]] static void refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void refuse(const char *format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    t_fatal(message);
}

// Opens a text data file past the UTF-8 byte-order mark that some editors
// put first. A file that begins like a mark and is none is read from its
// start, so that it is refused for its fields as before.
static FILE *openText(const char *name)
{
    name = worldFile(name);
    FILE *fp = dos_fopen(name, "r");
    if (!fp)
        return nullptr;
    int c = getc(fp);
    if (c != 0xEF) {
        ungetc(c, fp);
        return fp;
    }
    if (getc(fp) == 0xBB && getc(fp) == 0xBF)
        return fp;
    fclose(fp);
    return dos_fopen(name, "r");
}

void Setup()
{
    FILE *fp = openText("render.cfg");
    if (!fp)
        t_fatal("SetupTables: Cannot open 'render.cfg' file\n");
    long x = 0;
    long y = 0;
    long angle = 0;
    int got = fscanf(fp, "%ld\n%ld\n%ld\n", &x, &y, &angle);
    fclose(fp);
    if (got != 3)
        t_fatal("Setup: 'render.cfg' must hold the start x, the start y and the view angle\n");
    // The shift by 16 must keep the position in 32 bits, and the tables
    // are indexed with the angle as it stands.
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
        refuse("Setup: start position (%ld,%ld) in 'render.cfg' lies outside -32768..32767\n", x, y);
    if (angle < 0 || angle > 359)
        refuse("Setup: start angle %ld in 'render.cfg' lies outside 0..359\n", angle);
    xPos = static_cast<int32_t>(x) << 16;
    yPos = static_cast<int32_t>(y) << 16;
    viewAngle = static_cast<int32_t>(angle);
}

int32_t angleIndex(int32_t a)
{
    if (a >= 0 && a < 360)
        return a;
    a %= 360;
    return a < 0 ? a + 360 : a;
}

// Reads one table value; a short or garbled file is refused rather than
// leaving zeros that would quietly flatten the picture.
static int32_t readTableValue(FILE *fp, int index, long low, long high, const char *table, int entry)
{
    long value = 0;
    if (fscanf(fp, "%ld\n", &value) != 1) {
        fclose(fp);
        refuse("SetupTables: value %d of %d in 'trig.dat' is missing or not a number\n", index + 1,
               TRIG_VALUES);
    }
    if (value < low || value > high) {
        fclose(fp);
        refuse("SetupTables: %s[%d] = %ld in 'trig.dat' lies outside %ld..%ld\n", table, entry, value,
               low, high);
    }
    return static_cast<int32_t>(value);
}

void SetupTables()
{
    FILE *fp = openText("trig.dat");
    if (!fp)
        t_fatal("SetupTables: Cannot open 'trig.dat' file\n");
    int index = 0;
    for (int i = 0; i < 360; i++) {
        // The world arithmetic stays in 32 bits only for unit vectors.
        Sin[i] = readTableValue(fp, index++, -65536, 65536, "Sin", i);
        Cos[i] = readTableValue(fp, index++, -65536, 65536, "Cos", i);
        Tan[i] = readTableValue(fp, index++, INT32_MIN, INT32_MAX, "Tan", i);
    }
    for (int i = 0; i < 160; i++) {
        colCos[160 + i] = readTableValue(fp, index++, 0, 65536, "colCos", 160 + i);
        colCos[159 - i] = colCos[160 + i];
    }
    fclose(fp);
    CreateWallList();
}

// Width and height of the box around every wall and the viewer's start;
// its diagonal bounds every distance from the viewer to a wall end.
static void worldBox(int32_t *width, int32_t *height)
{
    int32_t minX = xPos >> 16;
    int32_t maxX = minX;
    int32_t minY = yPos >> 16;
    int32_t maxY = minY;
    for (int32_t i = 0; i < wallList.count; i++) {
        const Wall &w = wallList.walls[i];
        const int32_t xs[2] = {w.x1, w.x2};
        const int32_t ys[2] = {w.y1, w.y2};
        for (int k = 0; k < 2; k++) {
            minX = xs[k] < minX ? xs[k] : minX;
            maxX = xs[k] > maxX ? xs[k] : maxX;
            minY = ys[k] < minY ? ys[k] : minY;
            maxY = ys[k] > maxY ? ys[k] : maxY;
        }
    }
    *width = maxX - minX;
    *height = maxY - minY;
}

static long fileSize(const char *name)
{
    FILE *fp = fopen(worldFile(name), "rb");
    long size = 0;
    if (fp && fseek(fp, 0, SEEK_END) == 0)
        size = ftell(fp);
    if (fp)
        fclose(fp);
    return size;
}

static bool inRange(long value, long limit)
{
    return value >= -limit && value <= limit;
}

void CreateWallList()
{
    FILE *fp = openText("wall.dat");
    if (!fp)
        t_fatal("CreateWallList: Cannot open 'wall.dat' file\n");
    // The list read before is referred to by nothing once replaced.
    free(wallList.walls);
    wallList.walls = nullptr;
    wallList.count = 0;
    long count = 0;
    if (fscanf(fp, "%ld\n\n", &count) != 1) {
        fclose(fp);
        t_fatal("CreateWallList: Cannot read the wall count in 'wall.dat'\n");
    }
    // The built-in tree names walls 0 to 48; a tree.dat names walls of
    // its own world, which may hold any number up to the limit.
    if (worldHasTree()) {
        if (count < 1 || count > BUILT_WALL_LIMIT) {
            fclose(fp);
            refuse("CreateWallList: 'wall.dat' holds %ld walls; a world with a tree.dat holds 1 to %d\n", count,
                   BUILT_WALL_LIMIT);
        }
    } else if (count < TREE_WALLS || count > INT32_MAX) {
        fclose(fp);
        refuse("CreateWallList: 'wall.dat' holds %ld walls; the map draws walls 0 to %d\n", count,
               TREE_WALLS - 1);
    }
    // A wall is five numbers, each a digit and a byte (white space or its
    // own sign) that parts it from the number before, so that " 0 0 0 0 0"
    // and "-0-0-0-0-0" are the shortest: n walls after a count of one digit
    // or more take 1 + 10 n bytes at least. A count that the file cannot
    // hold is refused before the walls take memory.
    long size = fileSize("wall.dat");
    if (count > (size - 1) / 10) {
        fclose(fp);
        refuse("CreateWallList: 'wall.dat' of %ld bytes cannot hold %ld walls\n", size, count);
    }
    wallList.walls = static_cast<Wall *>(calloc(static_cast<size_t>(count), sizeof(Wall)));
    if (!wallList.walls) {
        fclose(fp);
        refuse("CreateWallList: Cannot allocate %ld walls\n", count);
    }
    wallList.count = static_cast<int32_t>(count);
    for (int32_t i = 0; i < wallList.count; i++) {
        long v[5];
        if (fscanf(fp, "%ld %ld %ld %ld %ld\n", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) {
            fclose(fp);
            refuse("CreateWallList: wall %d of %ld in 'wall.dat' is missing or not a number\n", i, count);
        }
        // The collision products stay in 32 bits for coordinates below 16384,
        // the strip drawer's texture steps for spans below 32768.
        if (!inRange(v[0], WORLD_COORD_LIMIT) || !inRange(v[1], WORLD_COORD_LIMIT) ||
            !inRange(v[2], WORLD_COORD_LIMIT) || !inRange(v[3], WORLD_COORD_LIMIT)) {
            fclose(fp);
            refuse("CreateWallList: wall %d (%ld,%ld)-(%ld,%ld) has a coordinate outside %d..%d\n", i,
                   v[0], v[1], v[2], v[3], -WORLD_COORD_LIMIT, WORLD_COORD_LIMIT);
        }
        if (!inRange(v[4], TEX_SPAN_LIMIT)) {
            fclose(fp);
            refuse("CreateWallList: wall %d has texture span %ld, outside %d..%d\n", i, v[4],
                   -TEX_SPAN_LIMIT, TEX_SPAN_LIMIT);
        }
        Wall &w = wallList.walls[i];
        w.x1 = static_cast<int32_t>(v[0]);
        w.y1 = static_cast<int32_t>(v[1]);
        w.x2 = static_cast<int32_t>(v[2]);
        w.y2 = static_cast<int32_t>(v[3]);
        w.texSpan = static_cast<int32_t>(v[4]);
    }
    fclose(fp);
    // The view-cone cut stays in 32 bits for wall ends within WORLD_SPAN_LIMIT
    // units of the viewer, who never leaves the box of the walls and the start.
    int32_t width = 0;
    int32_t height = 0;
    worldBox(&width, &height);
    if (static_cast<int64_t>(width) * width + static_cast<int64_t>(height) * height >
        static_cast<int64_t>(WORLD_SPAN_LIMIT) * WORLD_SPAN_LIMIT)
        refuse("CreateWallList: the walls and the start span %d x %d units; they must fit in a box "
               "whose diagonal is at most %d\n",
               width, height, WORLD_SPAN_LIMIT);
}

// Loads one texture file and resamples it to 64 x 64. The scratch image
// gives its storage back each time; an unreadable file ends the run, since
// an empty image cannot be scaled.
static void loadTexture(const char *name, blitbuf *texture)
{
    clear_blitbuf(&blit1_image);
    if (!load_blitbufPCX(worldFile(name), &blit1_image) || !blit1_image.pixels) {
        // The fatal message names the file; the loader knows why.
        fprintf(stderr, "graphinit: '%s' %s\n", name, pcx_refusal());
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
    pairFloorTexels(&floor_image, &ceiling_image);
}
