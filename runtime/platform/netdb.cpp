// The resolver: host and protocol lookups with the C library's re-entrant
// calls, and the dotted-address conversion.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>

#include "platform/io.h"

namespace {

// The re-entrant calls want a scratch buffer and say ERANGE while it is too
// small; it grows up to this size.
constexpr ZTUint32 kFirstScratch = 1024;
// Also a size that is tried: the loop below doubles from 1024 up to and including 1048576, so a
// lookup gets at most eleven attempts.
constexpr ZTUint32 kMaxScratch = 1024 * 1024;

// Runs lookup(scratch, size, &result) with a growing scratch buffer. On
// success *scratch holds the buffer the answer points into.
template <typename Result, typename Lookup>
Result *withScratch(char **scratch, Lookup lookup)
{
    for (ZTUint32 size = kFirstScratch; size <= kMaxScratch; size *= 2) {
        char *buf = static_cast<char *>(ZT_Malloc(size));
        if (!buf) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return nullptr;
        }
        Result *result = nullptr;
        int rc = lookup(buf, size, &result);
        // A zero rc with a null result means the lookup ran but found no entry. That case falls
        // through to the failure path and is not retried, since rc is not ERANGE.
        if (rc == 0 && result) {
            *scratch = buf;
            return result;
        }
        // Saved before ZT_Free, which may change errno.
        int err = errno;
        ZT_Free(buf);
        // Only ERANGE goes round again. The old buffer is already freed and the next attempt
        // starts afresh in one twice the size, so a failure leaves the caller nothing to free and
        // *scratch unwritten.
        if (rc != ERANGE) {
            ZT_SetError(ZT_DIRECTORY_LOOKUP_ERROR, err);
            return nullptr;
        }
    }
    ZT_SetError(ZT_DIRECTORY_LOOKUP_ERROR, ERANGE);
    return nullptr;
}

// Copies the pointers, not what they point to, so ent is good only until the caller frees the
// scratch buffer. A null he means withScratch has already set the error; ent is then left
// untouched.
ZTInt32 toHostEnt(struct hostent *he, ZTHostEnt *ent)
{
    if (!he)
        return -1;
    ent->h_name = he->h_name;
    ent->h_aliases = he->h_aliases;
    ent->h_addrtype = he->h_addrtype;
    ent->h_length = he->h_length;
    ent->h_addr_list = he->h_addr_list;
    return 0;
}

ZTInt32 toProtoEnt(struct protoent *pe, ZTProtoEnt *ent)
{
    if (!pe)
        return -1;
    ent->p_name = pe->p_name;
    ent->p_aliases = pe->p_aliases;
    ent->p_num = pe->p_proto;
    return 0;
}

}  // namespace

ZTInt32 _ZT_MD_GetHostByName(const char *name, ZTHostEnt *ent, char **scratch)
{
    // The record itself may live on this stack frame because toHostEnt copies its fields out
    // before the return; the strings and arrays they point to are in the scratch buffer.
    struct hostent he;
    int herr = 0;
    return toHostEnt(withScratch<struct hostent>(scratch,
                                                 [&](char *buf, size_t size, struct hostent **r) {
                                                     return gethostbyname_r(name, &he, buf, size,
                                                                            r, &herr);
                                                 }),
                     ent);
}

ZTInt32 _ZT_MD_GetHostByAddr(const void *addr, ZTInt32 len, ZTInt32 family, ZTHostEnt *ent,
                             char **scratch)
{
    struct hostent he;
    int herr = 0;
    return toHostEnt(withScratch<struct hostent>(
                         scratch,
                         [&](char *buf, size_t size, struct hostent **r) {
                             // addr is the binary address in network order and len its size in
                             // bytes, 4 for AF_INET or 16 for AF_INET6.
                             return gethostbyaddr_r(addr, static_cast<socklen_t>(len), family,
                                                    &he, buf, size, r, &herr);
                         }),
                     ent);
}

ZTInt32 _ZT_MD_GetProtoByName(const char *name, ZTProtoEnt *ent, char **scratch)
{
    struct protoent pe;
    return toProtoEnt(withScratch<struct protoent>(
                          scratch,
                          [&](char *buf, size_t size, struct protoent **r) {
                              return getprotobyname_r(name, &pe, buf, size, r);
                          }),
                      ent);
}

ZTInt32 _ZT_MD_GetProtoByNumber(ZTInt32 number, ZTProtoEnt *ent, char **scratch)
{
    struct protoent pe;
    // The lambda runs once per buffer size, refilling pe each time, so pointers from an attempt
    // that was too small never reach ent.
    return toProtoEnt(withScratch<struct protoent>(
                          scratch,
                          [&](char *buf, size_t size, struct protoent **r) {
                              return getprotobynumber_r(number, &pe, buf, size, r);
                          }),
                      ent);
}

ZTUint32 _ZT_MD_InetAddr(const char *text) { return inet_addr(text); }
