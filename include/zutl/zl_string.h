/* String functions of the utility library.
 *
 * They mirror the C library's string functions and never fault on a null
 * pointer: every function has a fixed answer for a null argument. Bytes are
 * compared as unsigned values (0 to 255). The case-insensitive functions fold
 * the ASCII letters a to z to A to Z and leave every other byte as it is.
 * Lengths and bounds are 32-bit; none of the functions keeps state or takes
 * a lock. */
#ifndef ZOTA_ZL_STRING_H
#define ZOTA_ZL_STRING_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

/* ---- Length, copy, duplicate, concatenate ------------------------------ */

/* Bytes before the terminator; 0 for null. */
ZL_EXTERN(ZTUint32) ZL_strlen(const char *s);

/* Bytes before the terminator, at most max (reads no further); 0 for null. */
ZL_EXTERN(ZTUint32) ZL_strnlen(const char *s, ZTUint32 max);

/* Copies src and its terminator to dest and returns dest; null (and copies
 * nothing) when either is null. */
ZL_EXTERN(char *) ZL_strcpy(char *dest, const char *src);

/* Copies at most max bytes of src, stopping after its terminator, and
 * returns dest. Never pads: dest is left unterminated when src has max or
 * more bytes. Null (and copies nothing) when either is null. */
ZL_EXTERN(char *) ZL_strncpy(char *dest, const char *src, ZTUint32 max);

/* Copies at most max - 1 bytes of src and always terminates; max is the size
 * of dest. Null (and writes nothing) when either is null or max is 0. */
ZL_EXTERN(char *) ZL_strncpyz(char *dest, const char *src, ZTUint32 max);

/* A copy of s from the C library's heap (null s gives an empty string), or
 * null when memory runs out. Release it with ZL_strfree. */
ZL_EXTERN(char *) ZL_strdup(const char *s);

/* A terminated copy of at most max bytes of s from the C library's heap
 * (null s gives an empty string), or null when memory runs out. Release it
 * with ZL_strfree. */
ZL_EXTERN(char *) ZL_strndup(const char *s, ZTUint32 max);

/* Releases a string from ZL_strdup or ZL_strndup; null is ignored. Not for
 * runtime memory (ZT_Malloc), and ZT_Free is not for these strings. */
ZL_EXTERN(void) ZL_strfree(char *s);

/* Appends src with its terminator and returns dest. Null dest gives null;
 * null src leaves dest unchanged. */
ZL_EXTERN(char *) ZL_strcat(char *dest, const char *src);

/* Appends at most max bytes of src with the rules of ZL_strncpy: the result
 * is terminated only when src is shorter than max. Null dest gives null;
 * null src or max 0 leaves dest unchanged. */
ZL_EXTERN(char *) ZL_strncat(char *dest, const char *src, ZTUint32 max);

/* Appends src to dest, whose whole size is max, and always terminates;
 * writes nothing when dest already holds max or more bytes. Note the
 * argument order. Null dest gives null; null src leaves dest unchanged. */
ZL_EXTERN(char *) ZL_strcatn(char *dest, ZTUint32 max, const char *src);

/* ---- Comparison ---------------------------------------------------------
 * 0 when equal, otherwise the difference of the first differing bytes (a's
 * minus b's, unsigned). The case-insensitive forms compare folded bytes. A
 * null string orders before every string: 0 when both are null, negative
 * when only a is null, positive when only b is null. The bounded forms
 * compare at most max bytes; max 0 gives 0. */

ZL_EXTERN(ZTIntn) ZL_strcmp(const char *a, const char *b);
ZL_EXTERN(ZTIntn) ZL_strncmp(const char *a, const char *b, ZTUint32 max);
ZL_EXTERN(ZTIntn) ZL_strcasecmp(const char *a, const char *b);
ZL_EXTERN(ZTIntn) ZL_strncasecmp(const char *a, const char *b, ZTUint32 max);

/* ---- Character search ---------------------------------------------------
 * Only the low eight bits of c are compared. A null s gives null. The
 * bounded forms look at the first max bytes (stopping at the terminator);
 * they find the terminator (c zero) only when it lies within those bytes. */

/* First byte equal to c; c zero finds the terminator. */
ZL_EXTERN(char *) ZL_strchr(const char *s, char c);
/* Last byte equal to c; c zero finds the terminator. */
ZL_EXTERN(char *) ZL_strrchr(const char *s, char c);
ZL_EXTERN(char *) ZL_strnchr(const char *s, char c, ZTUint32 max);
ZL_EXTERN(char *) ZL_strnrchr(const char *s, char c, ZTUint32 max);

/* First (pbrk) or last (prbrk) byte of s that occurs in list; null when
 * either is null or nothing matches (an empty list matches nothing). */
ZL_EXTERN(char *) ZL_strpbrk(const char *s, const char *list);
ZL_EXTERN(char *) ZL_strprbrk(const char *s, const char *list);
ZL_EXTERN(char *) ZL_strnpbrk(const char *s, const char *list, ZTUint32 max);
ZL_EXTERN(char *) ZL_strnprbrk(const char *s, const char *list, ZTUint32 max);

/* ---- Substring search ---------------------------------------------------
 * The first or last (r) occurrence of little in big, or null. Null or empty
 * big or little gives null: an empty needle matches nothing. The bounded
 * forms find only occurrences that lie wholly within the first max bytes of
 * big; the case forms compare folded bytes. */

ZL_EXTERN(char *) ZL_strstr(const char *big, const char *little);
ZL_EXTERN(char *) ZL_strrstr(const char *big, const char *little);
ZL_EXTERN(char *) ZL_strnstr(const char *big, const char *little, ZTUint32 max);
ZL_EXTERN(char *) ZL_strnrstr(const char *big, const char *little, ZTUint32 max);
ZL_EXTERN(char *) ZL_strcasestr(const char *big, const char *little);
ZL_EXTERN(char *) ZL_strcaserstr(const char *big, const char *little);
ZL_EXTERN(char *) ZL_strncasestr(const char *big, const char *little, ZTUint32 max);
ZL_EXTERN(char *) ZL_strncaserstr(const char *big, const char *little, ZTUint32 max);

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_STRING_H */
