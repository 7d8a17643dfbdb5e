// Builds a library's ZTVersionDescription. Each library of the system
// includes this once and exports its own libVersionPoint. ZOTA_BUILD_EPOCH
// (seconds) and ZOTA_BUILD_TEXT come from the build.
#ifndef ZOTA_CORE_VERSION_RECORD_H
#define ZOTA_CORE_VERSION_RECORD_H

#include <zota.h>

#ifndef ZOTA_BUILD_EPOCH
// Expands, in the source file that uses the macro, to a constant record private to that file and
// an exported C function returning its address. The build settings and the debug flag are resolved
// by the preprocessor, and the defaults here let a library compile when the build passes none. The
// record has static storage, so callers get a pointer they must not free.
#define ZOTA_BUILD_EPOCH 0
#endif
#ifndef ZOTA_BUILD_TEXT
#define ZOTA_BUILD_TEXT "unknown"
#endif

#ifdef ZT_DEBUG
// Follows ZT_DEBUG as set for the including source file.
#define ZOTA_VERSION_DEBUG ZT_TRUE
#else
#define ZOTA_VERSION_DEBUG ZT_FALSE
#endif

// The initialisers are positional, so their order must match the fields of ZTVersionDescription.
// The epoch is widened to 64 bits before it is scaled from seconds to microseconds, then converted
// to ZTUint32: an epoch of 3 is stored as 3000000. The function name is fixed, so a second use
// within one library would define libVersionPoint twice.
#define ZT_DEFINE_VERSION_POINT(_fileName, _description)                                  \
    static const ZTVersionDescription zt_versionDescription = {                           \
        2,                                                                                 \
        (ZTUint32)((ZTUint64)ZOTA_BUILD_EPOCH * 1000000u),                                 \
        ZOTA_BUILD_TEXT,                                                                   \
        ZOTA_VMAJOR,                                                                       \
        ZOTA_VMINOR,                                                                       \
        ZOTA_VPATCH,                                                                       \
        ZT_FALSE,                                                                          \
        ZOTA_VERSION_DEBUG,                                                                \
        ZT_FALSE,                                                                          \
        _fileName,                                                                         \
        _description,                                                                      \
        "N/A",                                                                             \
        "Copyright (c) the zota developers. All rights reserved.",                         \
        "Licence information is in the LICENSE file of the source distribution.",          \
        "",                                                                                \
    };                                                                                     \
    extern "C" ZT_EXPORT const ZTVersionDescription *libVersionPoint(void)                 \
    {                                                                                      \
        return &zt_versionDescription;                                                     \
    }

#endif  // ZOTA_CORE_VERSION_RECORD_H
