// mkfont SOURCE.txt FONT.fnt: builds a 2048-byte font file for loadfont
// from a readable glyph source (see tools/font8x8.txt for the form).
// The glyphs are set straight into the library's own font table.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../ymode/ymode.h"

static const char *sourceName;
static int lineNo;

[[noreturn]] static void fail(const char *why)
{
    fprintf(stderr, "mkfont: %s line %d: %s\n", sourceName, lineNo, why);
    exit(-1);
}

// The next line that is not blank or a comment, trailing space removed;
// false at the end of the file.
static bool nextLine(FILE *fp, char *line, size_t size)
{
    while (fgets(line, static_cast<int>(size), fp)) {
        lineNo++;
        size_t n = strlen(line);
        if (n == size - 1 && line[n - 1] != '\n')
            fail("line too long");
        while (n > 0 && isspace(static_cast<unsigned char>(line[n - 1])))
            line[--n] = '\0';
        if (n > 0 && line[0] != ';')
            return true;
    }
    return false;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mkfont SOURCE.txt FONT.fnt\n");
        return -1;
    }
    sourceName = argv[1];
    FILE *in = fopen(sourceName, "r");
    if (!in) {
        fprintf(stderr, "mkfont: cannot open '%s'\n", sourceName);
        return -1;
    }

    bool seen[256] = {};
    int glyphs = 0;
    char line[256];
    memset(Yfont, 0, sizeof Yfont);
    while (nextLine(in, line, sizeof line)) {
        char *end;
        if (strncmp(line, "glyph ", 6) != 0)
            fail("expected \"glyph HH\"");
        long code = strtol(line + 6, &end, 16);
        if (end == line + 6 || code < 0 || code > 255 || (*end && *end != ' '))
            fail("the character code must be hex 00..FF");
        if (seen[code])
            fail("this character code was given before");
        seen[code] = true;
        for (int k = 0; k < 8; k++) {
            if (!nextLine(in, line, sizeof line))
                fail("the glyph has fewer than 8 rows");
            if (strlen(line) != 8 || strspn(line, ".#") != 8)
                fail("a row is 8 characters of '.' and '#'");
            uint8_t bits = 0;
            for (int b = 0; b < 8; b++)
                if (line[b] == '#')
                    bits |= static_cast<uint8_t>(1u << b); // bit 0 is the leftmost pixel
            Yfont[8 * code + k] = bits;
        }
        glyphs++;
    }
    fclose(in);
    if (glyphs == 0)
        fail("no glyphs");

    FILE *out = fopen(argv[2], "wb");
    if (!out) {
        fprintf(stderr, "mkfont: cannot create '%s'\n", argv[2]);
        return -1;
    }
    bool written = fwrite(Yfont, 1, sizeof Yfont, out) == sizeof Yfont;
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "mkfont: cannot write '%s'\n", argv[2]);
        return -1;
    }
    printf("mkfont: %d glyphs written to %s\n", glyphs, argv[2]);
    return 0;
}
