// String to double: converts a decimal text as often as asked and prints the
// result for a person to compare with the text.
#include <stdlib.h>
#include <zutl.h>

// Set at the start of cleppinMain, before usage() can write to it.
static ZTFileDesc *output;

static void usage(void)
{
    ZT_fprintf(output, "Usage: /.cleppin [-n n] [-l n] [-h]\n");
    ZT_fprintf(output, "\t-n n Number to translate    (default: 1234567890123456789)\n");
    ZT_fprintf(output, "\t-l n Times to loop the test (default: 1)\n");
    ZT_fprintf(output, "\t-h   This message and nothing else\n");
}

static ZTIntn cleppinMain(ZTIntn argc, char **argv)
{
    const char *number = "1234567890123456789";
    int loops = 1;
    output = ZT_GetSpecialFD(ZT_StandardError);
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "hn:l:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        // A bad option is skipped, and the run goes on with the other settings.
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'n':
            if (opt->value)
                number = opt->value;
            break;
        case 'l':
            // A missing value or text without a leading number gives 0; the loop below then prints
            // no translation.
            loops = opt->value ? atoi(opt->value) : 0;
            break;
        case 'h':
            usage();
            // This return bypasses the later destroy, so the state is released here.
            ZL_DestroyOptState(opt);
            return 2;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);

    ZT_fprintf(output, "Settings\n");
    ZT_fprintf(output, "\tNumber to translate %s\n", number);
    ZT_fprintf(output, "\tLoops to run test: %d\n", loops);
    for (int index = 0; index < loops; index++) {
        // A double holds 53 significant bits: near the default number neighbours lie 256 apart and
        // the closest is 1234567890123456768, so the last digits differ from the text.
        double value = ZT_strtod(number, NULL);
        ZT_fprintf(output, "Translation = %20.0f\n", value);
    }
    return 2;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(cleppinMain, argc, argv, 0);
}
