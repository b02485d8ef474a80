// DOS services: text streams with DOS line ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../pc/pc.h"
#include "e2e.h"

TEST(PcTextStreams, EveryByteReadsBackAsWritten)
{
    TempDir dir;
    std::string name = (dir.path() / "bytes").string();
    FILE *out = dos_fopen(name.c_str(), "w");
    ASSERT_NE(out, nullptr);
    for (int b = 0; b < 256; b++)
        fprintf(out, "%c", b);
    fprintf(out, "%c%c%c", 0x0D, 0x0D, 0x0A); // a lone CR before a line end
    ASSERT_EQ(fclose(out), 0);

    std::string raw = dir.read("bytes");
    // Only 0x0A grows a 0x0D in front of it.
    ASSERT_EQ(raw.size(), 256u + 1 + 4);
    EXPECT_EQ(raw.substr(9, 3), std::string("\x09\x0D\x0A", 3));

    FILE *in = dos_fopen(name.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::string back;
    char c;
    while (fscanf(in, "%c", &c) == 1)
        back.push_back(c);
    fclose(in);
    std::string expected;
    for (int b = 0; b < 256; b++)
        expected.push_back(static_cast<char>(b));
    expected += "\x0D\x0D\x0A";
    EXPECT_EQ(back, expected);
}

TEST(PcTextStreams, ReadsFilesWrittenOnDos)
{
    TempDir dir;
    dir.write("dos.txt", std::string("12\r\n-7\r\n\r\x1A", 10));
    FILE *in = dos_fopen((dir.path() / "dos.txt").c_str(), "r");
    ASSERT_NE(in, nullptr);
    long a = 0, b = 0;
    EXPECT_EQ(fscanf(in, "%ld\n%ld", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -7);
    // The pair reads as a line end; a lone CR and the end-of-file byte as themselves.
    EXPECT_EQ(fgetc(in), 0x0A);
    EXPECT_EQ(fgetc(in), 0x0D);
    EXPECT_EQ(fgetc(in), 0x1A);
    EXPECT_EQ(fgetc(in), EOF);
    fclose(in);
    EXPECT_EQ(dos_fopen((dir.path() / "missing").c_str(), "r"), nullptr);
}
