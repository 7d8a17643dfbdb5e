// ZT_cnvtf: the compact printable form and its buffer bound.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <zota.h>

#include <string>

namespace {

struct CnvtfCase {
    double value;
    int precision;
    const char *text;
};

TEST(Cnvtf, Layouts)
{
    const CnvtfCase cases[] = {
        {1234.5, 6, "1234.5"},
        {1000000, 6, "1000000"},
        {10000000, 6, "1e+7"},
        {12345678, 6, "1.2345678e+7"},
        {0.5, 6, "0.5"},
        {0.000001, 6, "0.000001"},
        {0.0000012, 6, "0.0000012"},
        {0.00000015, 6, "1.5e-7"},
        {1e21, 6, "1e+21"},
        {1e-300, 6, "1e-300"},
        {-2.5, 6, "-2.5"},
        {-0.0, 6, "0"},
        {0.0, 6, "0"},
        {-HUGE_VAL, 6, "-Infinity"},
        {HUGE_VAL, 6, "Infinity"},
        {NAN, 6, "NaN"},
        {-NAN, 6, "NaN"},
        {5, 0, "5"},
        {50, 0, "5e+1"},
        {0.5, 0, "5e-1"},
        {1200, 3, "1200"},   // the integer part is padded with zeros
        {0.1, 20, "0.1"},
        {1e23, 30, "99999999999999990000000"},  // the shortest digits never on the edge
        {0.3, -2, "3e-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " precision " << c.precision);
        char buf[64];
        ZT_cnvtf(buf, sizeof buf, c.precision, c.value);
        EXPECT_STREQ(buf, c.text);
    }
}

// Every size from too small to enough: the text is complete or empty, and
// nothing beyond bufSize bytes is written.
TEST(Cnvtf, StaysInsideTheBuffer)
{
    const CnvtfCase cases[] = {
        {-1234.5, 6, "-1234.5"}, {1200, 3, "1200"}, {0.0000012, 6, "0.0000012"},
        {-1.5e-7, 6, "-1.5e-7"}, {-HUGE_VAL, 6, "-Infinity"}, {1e-300, 6, "1e-300"},
    };
    for (const auto &c : cases) {
        const int need = static_cast<int>(strlen(c.text)) + 1;
        for (int size = 0; size <= need; size++) {
            SCOPED_TRACE(testing::Message() << c.text << " size " << size);
            char buf[64];
            memset(buf, '#', sizeof buf);
            ZT_cnvtf(buf, size, c.precision, c.value);
            if (size > 0) {
                EXPECT_STREQ(buf, size == need ? c.text : "");
            }
            EXPECT_EQ(std::string(buf + size, sizeof buf - size), std::string(sizeof buf - size, '#'));
        }
    }
}

}  // namespace
