// Single-letter command-line option parser.
#include <zutl.h>

namespace {

// Where xargv rests when no argument is being read.
constexpr const char *kUsedUp = "";

}  // namespace

struct ZLOptionInternal {
    const char *options;  // the caller's option string, not copied
    ZTIntn argc;
    char *const *argv;    // the caller's vector, not copied
    ZTIntn xargc;         // the argument being read; 0 before the first call
    const char *xargv;    // the next letter to read within argv[xargc]
    bool minus;           // argv[xargc] began with '-': its letters are options
};

ZLOptState *ZL_CreateOptState(ZTIntn argc, char *const *argv, const char *options)
{
    if (!options) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    auto *opt = static_cast<ZLOptState *>(ZT_Calloc(1, sizeof(ZLOptState)));
    if (!opt) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    auto *in = static_cast<ZLOptionInternal *>(ZT_Malloc(sizeof(ZLOptionInternal)));
    if (!in) {
        ZT_Free(opt);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    in->options = options;
    in->argc = argv && argc > 0 ? argc : 0;
    in->argv = argv;
    in->xargc = 0;
    in->xargv = kUsedUp;
    in->minus = false;
    opt->internal = in;
    return opt;
}

ZLOptStatus ZL_GetNextOpt(ZLOptState *opt)
{
    ZLOptionInternal *in = opt->internal;

    // Move on to the next argument that has something to read, skipping
    // empty ones and lone minus signs.
    while (*in->xargv == '\0') {
        // Once past the end, xargc stays at argc however often it is called.
        if (in->xargc >= in->argc || ++in->xargc >= in->argc) {
            in->xargc = in->argc;
            opt->option = 0;
            opt->value = nullptr;
            return ZL_OPT_EOL;
        }
        const char *arg = in->argv[in->xargc];
        if (!arg)
            arg = kUsedUp;
        in->minus = *arg == '-';
        in->xargv = arg + (in->minus ? 1 : 0);
    }

    if (!in->minus) {
        opt->option = 0;
        opt->value = in->argv[in->xargc];
        in->xargv = kUsedUp;
        return ZL_OPT_OK;
    }

    const char letter = *in->xargv++;
    // Colons are compared too, so "-:" finds the colon of "s:".
    for (const char *o = in->options; *o; o++) {
        if (*o != letter)
            continue;
        opt->option = letter;
        if (o[1] != ':') {
            opt->value = nullptr;
            return ZL_OPT_OK;
        }
        // An option with a value takes the rest of its argument or, when
        // nothing follows the letter, the whole next argument.
        if (*in->xargv != '\0') {
            opt->value = in->xargv;
        } else {
            ++in->xargc;
            opt->value = in->xargc < in->argc ? in->argv[in->xargc] : nullptr;
        }
        in->xargv = kUsedUp;
        in->minus = false;
        return ZL_OPT_OK;
    }
    return ZL_OPT_BAD;
}

void ZL_DestroyOptState(ZLOptState *opt)
{
    if (!opt)
        return;
    ZT_Free(opt->internal);
    ZT_Free(opt);
}
