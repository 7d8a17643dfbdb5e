// The option parser on a program's argument vectors.
#include <gtest/gtest.h>
#include <zutl.h>

#include <string>
#include <vector>

namespace {

// Runs the parser to the end and writes what each call returned: "d" for an
// option without value, "s=5" for one with, "s=(null)" when the value is
// missing, "+file" for a plain argument, "?" for ZL_OPT_BAD, "." for the end.
std::string parse(std::vector<const char *> args, const char *options = "dtvhs:")
{
    args.insert(args.begin(), "prog");
    const int argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    ZLOptState *opt = ZL_CreateOptState(argc, const_cast<char *const *>(args.data()), options);
    EXPECT_NE(opt, nullptr);
    if (!opt)
        return "";
    std::string out;
    for (int guard = 0; guard < 100; guard++) {
        ZLOptStatus st = ZL_GetNextOpt(opt);
        if (!out.empty())
            out += ' ';
        if (st == ZL_OPT_EOL) {
            EXPECT_EQ(opt->option, 0);
            EXPECT_EQ(opt->value, nullptr);
            out += '.';
            // The end stays the end.
            EXPECT_EQ(ZL_GetNextOpt(opt), ZL_OPT_EOL);
            break;
        }
        if (st == ZL_OPT_BAD) {
            out += '?';
        } else if (opt->option == 0) {
            out += std::string("+") + opt->value;
        } else {
            out += opt->option;
            if (opt->value)
                out += std::string("=") + opt->value;
            else if (std::string(options).find(std::string(1, opt->option) + ":") != std::string::npos)
                out += "=(null)";
        }
    }
    ZL_DestroyOptState(opt);
    return out;
}

TEST(GetOpt, Cases)
{
    struct Case {
        std::vector<const char *> args;
        const char *options;
        const char *expect;
    };
    const Case cases[] = {
        {{}, "dtvhs:", "."},
        {{"-d", "file.dat"}, "dtvhs:", "d +file.dat ."},
        {{"file.dat", "-d"}, "dtvhs:", "+file.dat d ."},
        // Grouped letters, and options after a plain argument.
        {{"-dv", "a", "-th", "b"}, "dtvhs:", "d v +a t h +b ."},
        // Values separate and attached.
        {{"-s", "5"}, "dtvhs:", "s=5 ."},
        {{"-s5", "x"}, "dtvhs:", "s=5 +x ."},
        {{"-ds", "5", "-v"}, "dtvhs:", "d s=5 v ."},
        {{"-ds5"}, "dtvhs:", "d s=5 ."},
        {{"-s", "-d"}, "dtvhs:", "s=-d ."},  // the next argument, whatever it is
        {{"-s"}, "dtvhs:", "s=(null) ."},
        // Unknown letters are reported and parsing goes on.
        {{"-x", "-d"}, "dtvhs:", "? d ."},
        {{"-dxv"}, "dtvhs:", "d ? v ."},
        // Empty arguments and a lone minus are skipped; "--" is the letter
        // minus.
        {{"", "-", "-d", ""}, "dtvhs:", "d ."},
        {{"--"}, "dtvhs:", "? ."},
        {{"--"}, "d-", "- ."},
        // A colon is compared like any letter.
        {{"-:"}, "s:", ": ."},
        {{"-:"}, "dt", "? ."},
        {{"a", "b"}, "", "+a +b ."},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (auto *a : c.args)
            joined += std::string(" '") + a + "'";
        SCOPED_TRACE(std::string(c.options) + ":" + joined);
        EXPECT_EQ(parse(c.args, c.options), c.expect);
    }
}

TEST(GetOpt, BadLetterKeepsThePreviousResult)
{
    const char *argv[] = {"prog", "-s", "7", "-x", nullptr};
    ZLOptState *opt = ZL_CreateOptState(4, const_cast<char *const *>(argv), "s:");
    ASSERT_NE(opt, nullptr);
    ASSERT_EQ(ZL_GetNextOpt(opt), ZL_OPT_OK);
    ASSERT_EQ(ZL_GetNextOpt(opt), ZL_OPT_BAD);
    EXPECT_EQ(opt->option, 's');
    EXPECT_EQ(opt->value, argv[2]);  // a pointer into argv, not a copy
    EXPECT_EQ(ZL_GetNextOpt(opt), ZL_OPT_EOL);
    ZL_DestroyOptState(opt);
}

TEST(GetOpt, CreateRejectsAMissingOptionString)
{
    const char *argv[] = {"prog", nullptr};
    ZT_SetError(0, 0);
    EXPECT_EQ(ZL_CreateOptState(1, const_cast<char *const *>(argv), nullptr), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_GetOSError(), 0);
    ZL_DestroyOptState(nullptr);
}

}  // namespace

// Present only in runtimes built with allocation-failure injection.
extern "C" ZTInt64 _ZT_FaultInjectAfter(ZTInt64 n) __attribute__((weak));

TEST(GetOpt, CreateReportsExhaustedMemory)
{
    if (!_ZT_FaultInjectAfter)
        GTEST_SKIP() << "the runtime was built without allocation-failure injection";
    const char *argv[] = {"prog", nullptr};
    for (ZTInt64 n : {1, 2}) {  // the state, then its private record
        ZT_SetError(0, 0);
        _ZT_FaultInjectAfter(n);
        EXPECT_EQ(ZL_CreateOptState(1, const_cast<char *const *>(argv), "d"), nullptr) << n;
        _ZT_FaultInjectAfter(0);
        EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR) << n;
    }
}
