// The sinks: the growing heap string, appending, the callback and the
// descriptor, and how each one fails.
#include <gtest/gtest.h>
#include <zota.h>

#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

char *grow(const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    char *s = ZT_vsmprintf(f, ap);
    va_end(ap);
    return s;
}

char *append(char *last, const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    char *s = ZT_vsprintf_append(last, f, ap);
    va_end(ap);
    return s;
}

ZTUint32 toDescriptor(ZTFileDesc *fd, const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    ZTUint32 n = ZT_vfprintf(fd, f, ap);
    va_end(ap);
    return n;
}

TEST(PrintSinks, GrowingStringHoldsTextOfAnyLength)
{
    char *empty = ZT_smprintf("%s", "");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    ZT_smprintf_free(empty);

    // Lengths around every growth step, built from literal text, padding
    // and strings.
    for (size_t n : {0u, 1u, 30u, 31u, 32u, 33u, 63u, 64u, 65u, 200u, 1000u, 4097u, 70000u}) {
        std::string body(n, 'x');
        char *s = ZT_smprintf("<%s|%*d>", body.c_str(), static_cast<int>(n % 50), 7);
        ASSERT_NE(s, nullptr);
        std::string pad = n % 50 ? std::string(n % 50 - 1, ' ') + "7" : "7";
        EXPECT_EQ(std::string(s), "<" + body + "|" + pad + ">") << n;
        ZT_smprintf_free(s);
    }
}

TEST(PrintSinks, AppendExtendsAndCountsTheOldText)
{
    char *s = ZT_sprintf_append(nullptr, "%s", "abc");  // null starts a new string
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    int pos = 0;
    s = append(s, "%d%n", 12, &pos);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc12");
    EXPECT_EQ(pos, 5);  // the old text counts

    std::string want = "abc12";
    for (int i = 0; i < 500; i++) {
        s = ZT_sprintf_append(s, ",%d", i);
        ASSERT_NE(s, nullptr);
        want += ',';
        want += std::to_string(i);
    }
    EXPECT_EQ(std::string(s), want);
    ZT_smprintf_free(s);
}

// A text that would pass 2^31 bytes fails before it allocates anything.
// On failure the sink frees its buffer, the caller's string included (the
// address sanitizer reports a leak or a double free).
TEST(PrintSinks, FailuresFreeTheBufferAndReportTheReason)
{
    ZT_SetError(0, 0);
    EXPECT_EQ(grow("ab%2147483647d", 1), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);

    char *s = ZT_smprintf("%s", "keep");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(append(s, "ab%2147483647d", 1), nullptr);

    s = ZT_smprintf("%s", "keep");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(append(s, "%1$d %d", 1, 2), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);

    // Nothing reaches the descriptor when the text cannot be built.
    EXPECT_EQ(toDescriptor(ZT_GetSpecialFD(ZT_StandardOutput), "%1$d %d", 1, 2), static_cast<ZTUint32>(-1));
}

struct Pieces {
    std::vector<std::string> seen;
    int stopAt = -1;  // the call (0-based) that returns -1
};

ZTIntn collect(void *arg, const char *s, ZTUint32 len)
{
    Pieces *p = static_cast<Pieces *>(arg);
    if (static_cast<int>(p->seen.size()) == p->stopAt)
        return -1;
    p->seen.emplace_back(s, len);
    return 0;
}

TEST(PrintSinks, CallbackGetsTextAByteAtATimeAndConversionsWhole)
{
    Pieces p;
    EXPECT_EQ(ZT_sxprintf(collect, &p, "ab%d", 7), 4u);
    EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b", "7", std::string(1, '\0')}));

    Pieces q;
    const char *plusOnString = "%-3d|%+4s";  // '+' means nothing to a string
    EXPECT_EQ(ZT_sxprintf(collect, &q, plusOnString, 42, "xy"), 9u);
    EXPECT_EQ(q.seen, (std::vector<std::string>{"42", " ", "|", " ", " ", "xy", std::string(1, '\0')}));

    // A floating-point conversion comes whole, padding and sign included.
    Pieces f;
    EXPECT_EQ(ZT_sxprintf(collect, &f, "%-8.2f|%+09.1e", 3.14159, -1e5), 19u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"3.14    ", "|", "-01.0e+05", std::string(1, '\0')}));

    // %n through the callback stores the bytes handed over so far.
    Pieces r;
    int n = -1;
    ZT_sxprintf(collect, &r, "abc%s%n", "de", &n);
    EXPECT_EQ(n, 5);
}

TEST(PrintSinks, CallbackCanStopTheOutput)
{
    Pieces p;
    p.stopAt = 2;
    EXPECT_EQ(ZT_sxprintf(collect, &p, "abcdef%d", 1), static_cast<ZTUint32>(-1));
    EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b"}));

    // Stopping also ends a padding run long before its width.
    Pieces q;
    q.stopAt = 100;
    EXPECT_EQ(ZT_sxprintf(collect, &q, "%2147483647d", 1), static_cast<ZTUint32>(-1));
    EXPECT_EQ(q.seen.size(), 100u);
}

TEST(PrintSinks, DescriptorGetsTheTextWithoutItsNul)
{
    ZTFileDesc *out = ZT_GetSpecialFD(ZT_StandardOutput);
    ASSERT_NE(out, nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(1);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[1], 1), 1);

    ZTUint32 n = ZT_fprintf(out, "%s=%d\n", "x", 5);
    std::string big(5000, 'q');
    ZTUint32 m = ZT_fprintf(out, "%s", big.c_str());

    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(m, 5000u);
    std::string got;
    char buf[1024];
    ssize_t r;
    while ((r = read(fds[0], buf, sizeof(buf))) > 0)
        got.append(buf, static_cast<size_t>(r));
    close(fds[0]);
    EXPECT_EQ(got, "x=5\n" + big);
}

}  // namespace
