/* Loading shared libraries and looking up their symbols.
 *
 * Every loaded library is one entry of a process-wide load map, counted by
 * references: loading a library that is already in the map (by the part of
 * its name after the last '/') hands out the same record again. Each
 * successful ZT_LoadLibrary, ZT_FindLibrary, ZT_LoadStaticLibrary and
 * ZT_FindSymbolAndLibrary takes one reference that the caller gives back with
 * ZT_UnloadLibrary. The program itself is in the map as "Executable"; a
 * lookup in it searches the program and the libraries it was linked with. */
#ifndef ZOTA_ZT_LINK_H
#define ZOTA_ZT_LINK_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

typedef struct ZTLibrary ZTLibrary;

/* One symbol of a library linked into the program. A table of them ends with
 * an entry whose name is null; the caller owns it and keeps it alive while the
 * library is registered. */
typedef struct ZTStaticSymbol {
    const char *name;
    void *address;
} ZTStaticSymbol;

/* Loads the shared library name (handed to the system loader unchanged), or
 * takes another reference to it when it is already loaded. Null with
 * ZT_LOAD_LIBRARY_ERROR and the text "error <n>" on failure, with
 * ZT_INVALID_ARGUMENT_ERROR for a null or empty name. */
ZT_EXTERN(ZTLibrary *) ZT_LoadLibrary(const char *name);

/* The loaded library of that name with a reference taken, or null (no error
 * is set). */
ZT_EXTERN(ZTLibrary *) ZT_FindLibrary(const char *name);

/* Registers a library linked into the program under name, with its symbol
 * table; registering a name again takes another reference. Null on failure
 * (ZT_INVALID_ARGUMENT_ERROR for a null or empty name). */
ZT_EXTERN(ZTLibrary *) ZT_LoadStaticLibrary(const char *name, const ZTStaticSymbol *table);

/* Gives back one reference; the last one unloads the library. ZT_FAILURE with
 * ZT_INVALID_ARGUMENT_ERROR for a null library or one that is not in the load
 * map (never loaded, or already unloaded to its last reference), with
 * ZT_UNLOAD_LIBRARY_ERROR when the system could not unload it (the record is
 * gone all the same). */
ZT_EXTERN(ZTStatus) ZT_UnloadLibrary(ZTLibrary *lib);

/* The address of symbol name in lib, or null with ZT_FIND_SYMBOL_ERROR. */
ZT_EXTERN(void *) ZT_FindSymbol(ZTLibrary *lib, const char *name);

/* Searches the load map, newest library first, for symbol name. Returns its
 * address and stores the library in *lib with a reference taken; null (and
 * *lib null) when no library has it. */
ZT_EXTERN(void *) ZT_FindSymbolAndLibrary(const char *name, ZTLibrary **lib);

/* Stores a copy of path (null: forget it, so that the next
 * ZT_GetLibraryPath reads the environment again). ZT_FAILURE with
 * ZT_OUT_OF_MEMORY_ERROR when the copy cannot be made. */
ZT_EXTERN(ZTStatus) ZT_SetLibraryPath(const char *path);

/* A copy of the library path, ':'-separated, for the caller to ZT_Free. Until
 * one is set it is LD_LIBRARY_PATH, or ".:/lib" when that is not set. Null
 * with ZT_OUT_OF_MEMORY_ERROR. */
ZT_EXTERN(char *) ZT_GetLibraryPath(void);

/* The file name of library name in directory dir: "dir/name" when name
 * already holds ".so", else "dir/lib<name>.so". Free it with
 * ZT_FreeLibraryName. */
ZT_EXTERN(char *) ZT_GetLibraryName(const char *dir, const char *name);
ZT_EXTERN(void) ZT_FreeLibraryName(char *mem);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_LINK_H */
