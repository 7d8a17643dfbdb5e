/* Base64 encoding and decoding with the standard alphabet (A-Z, a-z, 0-9,
 * '+', '/') and '=' as the pad character. */
#ifndef ZOTA_ZL_BASE64_H
#define ZOTA_ZL_BASE64_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

/* Encodes srclen bytes of src (srclen 0: src is a terminated string, null
 * counting as empty) into 4 * ((srclen + 2) / 3) characters, padded with
 * '='. A caller's dest must hold that many bytes and gets no terminator;
 * with dest null a terminated buffer is allocated with ZT_Malloc (release it
 * with ZT_Free). Returns dest or the new buffer, null when no buffer can be
 * allocated. */
ZL_EXTERN(char *) ZL_Base64Encode(const char *src, ZTUint32 srclen, char *dest);

/* Decodes srclen characters of src (srclen 0: src is a terminated string).
 * Only when srclen is a multiple of 4 may the text end in one or two '=';
 * any other byte outside the alphabet (white space and line ends included)
 * makes the input invalid. The result has (n * 3) / 4 bytes, n being srclen
 * without the trailing pad characters; a caller's dest must hold that many
 * (and may keep a partial result on failure); with dest null a buffer of one
 * byte more is allocated with ZT_Malloc and terminated (release it with
 * ZT_Free). Returns dest or the new buffer, null on invalid input or when no
 * buffer can be allocated. No error code is set. */
ZL_EXTERN(char *) ZL_Base64Decode(const char *src, ZTUint32 srclen, char *dest);

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_BASE64_H */
