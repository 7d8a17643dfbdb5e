/* Command-line option parsing with single-letter options.
 *
 * The option string lists the letters a program accepts, each followed by a
 * colon when the option takes a value ("dtvhs:": d, t, v and h without, s
 * with a value). Letters may be grouped behind one minus sign ("-dv"). An
 * option's value is the rest of its argument when letters follow it ("-s5")
 * and the whole next argument otherwise ("-s 5"). Arguments that do not
 * begin with a minus sign are plain arguments and may come before, between
 * or after the options; an argument that is empty or only a minus sign is
 * skipped.
 *
 *     ZLOptState *opt = ZL_CreateOptState(argc, argv, "dtvhs:");
 *     ZLOptStatus st;
 *     while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
 *         if (st == ZL_OPT_BAD) continue;          // a letter not listed
 *         switch (opt->option) {
 *         case 0:   use the plain argument opt->value; break;
 *         case 's': use the value opt->value (null if missing); break;
 *         ...
 *         }
 *     }
 *     ZL_DestroyOptState(opt);
 */
#ifndef ZOTA_ZL_GETOPT_H
#define ZOTA_ZL_GETOPT_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

typedef enum ZLOptStatus {
    ZL_OPT_OK = 0,  /* an option or a plain argument was returned */
    ZL_OPT_EOL = 1, /* no arguments left */
    ZL_OPT_BAD = 2  /* a letter that is not in the option string */
} ZLOptStatus;

typedef struct ZLOptionInternal ZLOptionInternal;

typedef struct ZLOptState {
    /* The option letter of the last ZL_OPT_OK; 0 for a plain argument and at
     * the end. */
    char option;
    /* The option's value or the plain argument; null for an option without
     * value (or whose value is missing) and at the end. Points into argv. */
    const char *value;
    /* The parser's own record. */
    ZLOptionInternal *internal;
} ZLOptState;

/* A parser over argv[1] to argv[argc - 1] (argv[0], the program name, is
 * never looked at). Neither argv nor options is copied: both must outlive
 * the state. Null with ZT_INVALID_ARGUMENT_ERROR when options is null, with
 * ZT_OUT_OF_MEMORY_ERROR when memory runs out. */
ZL_EXTERN(ZLOptState *) ZL_CreateOptState(ZTIntn argc, char *const *argv, const char *options);

/* Moves to the next option letter or plain argument and stores it in the
 * state's option and value. A letter not in the option string returns
 * ZL_OPT_BAD, prints nothing and leaves option and value as they were. */
ZL_EXTERN(ZLOptStatus) ZL_GetNextOpt(ZLOptState *opt);

/* Releases the state; null is ignored. */
ZL_EXTERN(void) ZL_DestroyOptState(ZLOptState *opt);

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_GETOPT_H */
