// Fuzzes the option parser over an argument vector taken from the input:
// the first line is the option string, the rest are arguments separated by
// zero bytes. The parser must end, never read outside the vector, and only
// ever return letters of the option string and values taken from argv.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "util_getopt: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t eol = in.find('\n');
    const std::string options = in.substr(0, eol == std::string::npos ? in.size() : eol);
    if (options.find('\0') != std::string::npos)
        return 0;

    // Each argument in its own exact-size allocation, so that a read past
    // its terminator is caught.
    std::vector<std::unique_ptr<char[]>> store;
    auto keep = [&](const std::string &s) {
        store.emplace_back(new char[s.size() + 1]);
        memcpy(store.back().get(), s.c_str(), s.size() + 1);
        return store.back().get();
    };
    std::vector<char *> argv{keep("prog")};
    size_t letters = 0;
    if (eol != std::string::npos) {
        const std::string rest = in.substr(eol + 1);
        for (size_t pos = 0;;) {
            size_t z = rest.find('\0', pos);
            std::string arg = rest.substr(pos, z == std::string::npos ? z : z - pos);
            letters += arg.size();
            argv.push_back(keep(arg));
            if (z == std::string::npos)
                break;
            pos = z + 1;
        }
    }
    const int argc = static_cast<int>(argv.size());
    // A vector shorter than its argc says would be read out of bounds:
    // argv[argc] is there but null, as in a program's own vector.
    argv.push_back(nullptr);

    std::unique_ptr<char[]> opts(new char[options.size() + 1]);
    memcpy(opts.get(), options.c_str(), options.size() + 1);
    ZLOptState *st = ZL_CreateOptState(argc, argv.data(), opts.get());
    if (!st)
        fail("create");

    // Every call consumes at least one letter or one argument.
    const size_t limit = letters + argv.size() + 2;
    size_t calls = 0;
    for (;;) {
        if (++calls > limit)
            fail("the parser does not end");
        ZLOptStatus s = ZL_GetNextOpt(st);
        if (s == ZL_OPT_EOL)
            break;
        if (s == ZL_OPT_BAD)
            continue;
        if (s != ZL_OPT_OK)
            fail("status");
        if (st->option != 0 && !memchr(opts.get(), st->option, options.size()))
            fail("letter not in the option string");
        if (st->value) {
            bool inside = false;
            for (int i = 1; i < argc && !inside; i++)
                inside = st->value >= argv[i] && st->value <= argv[i] + strlen(argv[i]);
            if (!inside)
                fail("value outside argv");
        } else if (st->option == 0) {
            fail("plain argument without text");
        }
    }
    if (st->option != 0 || st->value != nullptr || ZL_GetNextOpt(st) != ZL_OPT_EOL)
        fail("end of list");
    ZL_DestroyOptState(st);
    return 0;
}
