// The DOS text streams: reading gives every byte as it stands but for the
// pair 0x0D 0x0A, which reads as 0x0A, whatever the buffer size and the
// mix of reads; and what is written reads back unchanged.
#include "harness.h"

#include <cstdio>
#include <string>

#include "../pc/pc.h"

static std::string dosToText(const std::string &raw)
{
    std::string text;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        text += raw[i];
    }
    return text;
}

// Reads a whole stream in pieces as the program's readers take it: a
// byte, a block, a character through fscanf, or a byte pushed back and
// read again; the plan's bytes choose which.
static std::string readAll(FILE *fp, const std::string &plan)
{
    std::string got;
    char block[64];
    for (size_t step = 0;; step++) {
        unsigned char how = plan.empty() ? 0 : static_cast<unsigned char>(plan[step % plan.size()]);
        int c = EOF;
        char ch;
        switch (how % 4) {
        case 0:
            c = getc(fp);
            break;
        case 1: {
            size_t want = 1 + how / 4 % sizeof block;
            size_t n = fread(block, 1, want, fp);
            got.append(block, n);
            if (n == want)
                continue;
            break;
        }
        case 2:
            if (fscanf(fp, "%c", &ch) == 1)
                c = static_cast<unsigned char>(ch);
            break;
        default:
            c = getc(fp);
            if (c != EOF) {
                ungetc(c, fp);
                c = getc(fp);
            }
        }
        if (c == EOF)
            break;
        got += static_cast<char>(c);
    }
    return got;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the stream's buffer size; then the read plan's length.
    size_t buffer = 1 + data[0] % 64;
    size_t planSize = data[1] % 16;
    if (size < 2 + planSize)
        return 0;
    std::string plan(reinterpret_cast<const char *>(data + 2), planSize);
    std::string raw(reinterpret_cast<const char *>(data + 2 + planSize), size - 2 - planSize);

    fuzz_write("text.dat", reinterpret_cast<const uint8_t *>(raw.data()), raw.size());
    FILE *fp = dos_fopen("text.dat", "r");
    fuzz_check(fp != nullptr, "cannot open the stream");
    setvbuf(fp, nullptr, _IOFBF, buffer);
    std::string got = readAll(fp, plan);
    fuzz_check(!ferror(fp), "a read error");
    fclose(fp);
    fuzz_check(got == dosToText(raw), "read otherwise than the DOS line ends say");

    fp = dos_fopen("text.dat", "w");
    fuzz_check(fp != nullptr, "cannot write the stream");
    setvbuf(fp, nullptr, _IOFBF, buffer);
    fuzz_check(fwrite(raw.data(), 1, raw.size(), fp) == raw.size(), "a short write");
    fuzz_check(fclose(fp) == 0, "the stream did not close");
    fp = dos_fopen("text.dat", "r");
    fuzz_check(fp != nullptr, "cannot open the stream again");
    got = readAll(fp, plan);
    fclose(fp);
    fuzz_check(got == raw, "what was written reads back otherwise");
    return 0;
}
