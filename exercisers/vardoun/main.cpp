// Widening 32-bit numbers to 64 bits for printing: a signed number is
// sign-extended, an unsigned one zero-extended. The values are for a person
// to read.
#include <stdlib.h>
#include <zutl.h>

// Takes the usage text and the results alike. It is set before the options are parsed, since a
// help request makes usage write to it from inside the parsing loop.
static ZTFileDesc *output;

static void usage(void)
{
    ZT_fprintf(output, "Usage: -i n | -u n | -h\n");
    ZT_fprintf(output, "\t-i n treat following number as signed integer\n");
    ZT_fprintf(output, "\t-u n treat following number as unsigned integer\n");
    ZT_fprintf(output, "\t-h   This message and nothing else\n");
}

static ZTIntn vardounMain(ZTIntn argc, char **argv)
{
    // Separate flags, because 0 is a valid number to convert. Both options may be given: the
    // signed result is then printed first, and a repeated option keeps its last value.
    int haveSigned = 0, haveUnsigned = 0;
    ZTInt32 signedValue = 0;
    ZTUint32 unsignedValue = 0;
    output = ZT_GetSpecialFD(ZT_StandardError);
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "hi:u:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'i':
            haveSigned = 1;
            signedValue = opt->value ? atoi(opt->value) : 0;
            break;
        case 'u':
            haveUnsigned = 1;
            // The cast wraps a negative argument modulo 2 to the 32nd, so -1 becomes 4294967295.
            unsignedValue = opt->value ? (ZTUint32)atoi(opt->value) : 0;
            break;
        case 0:
        case 'h':
        default:
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
    }
    ZL_DestroyOptState(opt);

    ZT_fprintf(output, "We don't have long long\n");
    if (haveSigned) {
        ZT_fprintf(output, "Converting %ld: ", (long)signedValue);
        // The signed source type makes this copy the sign: -1 stays -1.
        ZTInt64 wide = signedValue;
        ZT_fprintf(output, "%lld\n", (long long)wide);
    }
    if (haveUnsigned) {
        ZT_fprintf(output, "Converting %lu: ", (unsigned long)unsignedValue);
        // The unsigned source fills the upper half with zeros, so 4294967295 stays 4294967295
        // instead of turning into -1.
        ZTUint64 wide = unsignedValue;
        ZT_fprintf(output, "%llu\n", (unsigned long long)wide);
    }
    return 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(vardounMain, argc, argv, 0);
}
