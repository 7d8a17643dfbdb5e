// The load map: one record per loaded or registered library.
#ifndef ZOTA_LINKING_LINKER_H
#define ZOTA_LINKING_LINKER_H

#include <zota.h>

struct ZTLibrary {
    char *name;                         // the name it was loaded under (own copy)
    ZTLibrary *next;                    // next entry of the load map
    ZTInt32 refCount;                   // unreleased loads and lookups that returned it
    const ZTStaticSymbol *staticTable;  // symbols of a registered library, or null
    void *moduleHandle;                 // the loader's handle, or null
};

// Guards the load map, every record's refCount and staticTable, the library
// path and the error-text buffer. A monitor, so a thread already inside may
// call in again. Taken after no runtime lock; the platform loader runs under
// it, so loads are serialised process-wide. Made once and kept for the life
// of the process (it outlives a shutdown of the runtime).
extern ZTMonitor *_zt_linkerMonitor;
// Head of the load map, newest first.
extern ZTLibrary *_zt_loadmap;
// The program's own record, named "Executable"; null only when it could not
// be made or a caller released its last reference.
extern ZTLibrary *_zt_exeRecord;
// The library path, or null until first needed.
extern char *_zt_libraryPath;

#endif  // ZOTA_LINKING_LINKER_H
