// Platform operations for loading shared objects and finding their symbols.
//
// Each failing call returns null (or false), stores the C library's errno as
// it stood right after the failure in *osErr (0 when the loader left none),
// and points *why at the loader's own message, valid until the next call of
// this family. Callers serialise the calls (the linker's monitor), which
// keeps that message stable.
#ifndef ZOTA_PLATFORM_DL_H
#define ZOTA_PLATFORM_DL_H

#include <zota.h>

// Loads the shared object name, resolving all of its references now so that a
// missing dependency fails the load rather than a later call.
void *_ZT_MD_LoadModule(const char *name, ZTInt32 *osErr, const char **why);
// The address of symbol name in the module. A null handle is the program
// itself: the lookup covers the program and every library loaded with it.
void *_ZT_MD_FindSymbol(void *handle, const char *name, ZTInt32 *osErr, const char **why);
// Releases one load of the module.
bool _ZT_MD_FreeModule(void *handle, ZTInt32 *osErr, const char **why);

#endif  // ZOTA_PLATFORM_DL_H
