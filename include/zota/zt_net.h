/* Network addresses, byte order, host and protocol lookup. */
#ifndef ZOTA_ZT_NET_H
#define ZOTA_ZT_NET_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* The one address family supported: IPv4. */
#define ZT_AF_INET 2

/* An IPv4 socket address of 16 bytes, laid out as the platform's, so that it
 * passes to the socket calls unchanged. family is in host order; port and ip
 * are in network order. */
typedef union ZTNetAddr {
    struct {
        ZTUint16 family;
        char data[14];
    } raw;
    struct {
        ZTUint16 family;
        ZTUint16 port;
        ZTUint32 ip;
        char pad[8];
    } inet;
} ZTNetAddr;

/* The address part chosen when initialising a record. */
typedef enum ZTNetAddrValue {
    ZT_IpAddrNull = 0,     /* leave the address as it is */
    ZT_IpAddrAny = 1,      /* 0.0.0.0 */
    ZT_IpAddrLoopback = 2  /* 127.0.0.1 */
} ZTNetAddrValue;

/* A host entry; its strings and arrays live in the buffer given to the
 * lookup that filled it. */
typedef struct ZTHostEnt {
    char *h_name;         /* official name */
    char **h_aliases;     /* other names, null-terminated */
    ZTInt32 h_addrtype;   /* ZT_AF_INET */
    ZTInt32 h_length;     /* bytes per address: 4 */
    char **h_addr_list;   /* addresses in network order, null-terminated */
} ZTHostEnt;

/* A protocol entry; its strings and array live in the lookup's buffer. */
typedef struct ZTProtoEnt {
    char *p_name;
    char **p_aliases;
    ZTInt32 p_num;
} ZTProtoEnt;

/* The least buffer the protocol lookups accept. */
#define ZT_NETDB_BUF_SIZE 1024

/* Held around every host lookup, respectively protocol lookup, until the
 * answer is copied; never held together. */
ZT_EXTERN_DATA(ZTLock *) _zt_dnsLock;
ZT_EXTERN_DATA(ZTLock *) _getproto_lock;

/* Sets the family to ZT_AF_INET, the port (host order) and, for
 * ZT_IpAddrAny or ZT_IpAddrLoopback, the address; ZT_IpAddrNull keeps the
 * address. Another value fails with ZT_INVALID_ARGUMENT_ERROR. */
ZT_EXTERN(ZTStatus) ZT_InitializeNetAddr(ZTNetAddrValue val, ZTUint16 port, ZTNetAddr *addr);
/* A new zeroed record filled as above; only ZT_IpAddrAny and
 * ZT_IpAddrLoopback are accepted. Freed with ZT_DestroyNetAddr. */
ZT_EXTERN(ZTNetAddr *) ZT_CreateNetAddr(ZTNetAddrValue val, ZTUint16 port);
ZT_EXTERN(ZTStatus) ZT_DestroyNetAddr(ZTNetAddr *addr);
/* Parses a dotted address (one to four parts, decimal, octal or hex) with
 * port 0. The all-ones address is the parser's failure value and is refused
 * with ZT_INVALID_ARGUMENT_ERROR. */
ZT_EXTERN(ZTStatus) ZT_StringToNetAddr(const char *string, ZTNetAddr *addr);
/* Writes "a.b.c.d"; size must be at least 16 and the family ZT_AF_INET. */
ZT_EXTERN(ZTStatus) ZT_NetAddrToString(const ZTNetAddr *addr, char *string, ZTUint32 size);
/* 16 for an IPv4 record, else 0. */
ZT_EXTERN(ZTIntn) ZT_NetAddrSize(const ZTNetAddr *addr);
/* ZT_AF_INET. */
ZT_EXTERN(ZTUint16) ZT_FamilyInet(void);

/* Byte order between host and network. */
ZT_EXTERN(ZTUint16) ZT_ntohs(ZTUint16 n);
ZT_EXTERN(ZTUint16) ZT_htons(ZTUint16 n);
ZT_EXTERN(ZTUint32) ZT_ntohl(ZTUint32 n);
ZT_EXTERN(ZTUint32) ZT_htonl(ZTUint32 n);
ZT_EXTERN(ZTUint64) ZT_ntohll(ZTUint64 n);
ZT_EXTERN(ZTUint64) ZT_htonll(ZTUint64 n);

/* Looks a host up by name or by IPv4 address and copies the answer into buf.
 * No answer: ZT_DIRECTORY_LOOKUP_ERROR; buf too small:
 * ZT_INSUFFICIENT_RESOURCES_ERROR. Safe from many threads at once. */
ZT_EXTERN(ZTStatus) ZT_GetHostByName(const char *hostname, char *buf, ZTIntn bufsize,
                                     ZTHostEnt *hostentry);
ZT_EXTERN(ZTStatus) ZT_GetHostByAddr(const ZTNetAddr *hostaddr, char *buf, ZTIntn bufsize,
                                     ZTHostEnt *hostentry);
/* Fills address with the entry's address number enumIndex and port; returns
 * the next index, or 0 (address all zero) when there is none. Start at 0. */
ZT_EXTERN(ZTIntn) ZT_EnumerateHostEnt(ZTIntn enumIndex, const ZTHostEnt *hostEnt, ZTUint16 port,
                                      ZTNetAddr *address);
/* Protocol lookups; buflen must be at least ZT_NETDB_BUF_SIZE. */
ZT_EXTERN(ZTStatus) ZT_GetProtoByName(const char *name, char *buffer, ZTInt32 buflen,
                                      ZTProtoEnt *result);
ZT_EXTERN(ZTStatus) ZT_GetProtoByNumber(ZTInt32 number, char *buffer, ZTInt32 buflen,
                                        ZTProtoEnt *result);

/* Only IPv4 exists: fails with ZT_PROTOCOL_NOT_SUPPORTED_ERROR. */
ZT_EXTERN(ZTStatus) ZT_SetIPv6Enable(ZTBool itIs);
/* Obsolete form of ZT_GetSystemInfo(ZT_SYSINFO_HOSTNAME, name, namelen). */
ZT_EXTERN(ZTStatus) ZT_GetHostName(char *name, ZTUint32 namelen);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_NET_H */
