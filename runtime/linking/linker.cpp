// Library loading and symbol lookup: the load map, its reference counts,
// registered (static) libraries and the library path.
#include "linking/linker.h"

#include <string.h>

#include "core/runtime.h"
#include "platform/dl.h"

ZTMonitor *_zt_linkerMonitor;
ZTLibrary *_zt_loadmap;
ZTLibrary *_zt_exeRecord;
char *_zt_libraryPath;

namespace {

// The path handed out while none is set and LD_LIBRARY_PATH is absent.
constexpr const char kDefaultLibraryPath[] = ".:/lib";
constexpr const char kExecutableName[] = "Executable";
constexpr ZTUint32 kErrorTextSize = 20;

// Holds "error <n>" for the last loader failure; allocated on first use and
// guarded by _zt_linkerMonitor.
char *errorText;

class LinkerHold {
public:
    LinkerHold() { ZT_EnterMonitor(_zt_linkerMonitor); }
    ~LinkerHold() { ZT_ExitMonitor(_zt_linkerMonitor); }
    LinkerHold(const LinkerHold &) = delete;
    LinkerHold &operator=(const LinkerHold &) = delete;
};

// Two names denote the same library when their parts after the last '/' are
// equal, so "/opt/x/libfoo.so" and "libfoo.so" find each other.
const char *baseName(const char *name)
{
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

ZTLibrary *lookUp(const char *name)
{
    const char *base = baseName(name);
    for (ZTLibrary *lib = _zt_loadmap; lib; lib = lib->next) {
        if (strcmp(baseName(lib->name), base) == 0)
            return lib;
    }
    return nullptr;
}

// A loaded library of that name with one more reference, or null.
ZTLibrary *takeReference(const char *name)
{
    ZTLibrary *lib = lookUp(name);
    if (lib) {
        lib->refCount++;
        ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("%s incr => %d (find lib)", lib->name, lib->refCount));
    }
    return lib;
}

// Records a loader failure: the code, the platform number and "error <n>" as
// the thread's error text.
void setLoaderError(ZTErrorCode code, ZTInt32 osErr, const char *what, const char *why)
{
    ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("%s: %s", what, why));
    ZT_SetError(code, osErr);
    if (!errorText)
        errorText = static_cast<char *>(ZT_Malloc(kErrorTextSize));
    if (!errorText)
        return;
    ZTUint32 length = ZT_snprintf(errorText, kErrorTextSize, "error %d", osErr);
    ZT_SetErrorText(static_cast<ZTIntn>(length), errorText);
}

// A zeroed record holding a copy of name, or null with ZT_OUT_OF_MEMORY_ERROR.
ZTLibrary *newRecord(const char *name)
{
    ZTLibrary *lib = ZT_NEWZAP(ZTLibrary);
    if (lib)
        lib->name = _ZT_CopyString(name);
    if (!lib || !lib->name) {
        ZT_Free(lib);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    return lib;
}

void insertAtHead(ZTLibrary *lib)
{
    lib->next = _zt_loadmap;
    _zt_loadmap = lib;
}

// The link that points at lib in the load map, or null when lib is not a
// record of the map (never loaded, or already freed). Compares addresses only,
// so a stale handle is never read.
ZTLibrary **linkTo(const ZTLibrary *lib)
{
    for (ZTLibrary **link = &_zt_loadmap; *link; link = &(*link)->next) {
        if (*link == lib)
            return link;
    }
    return nullptr;
}

// A name no library can be loaded or registered under: null, or empty, which
// every path ending in '/' would match.
bool unusableName(const char *name)
{
    if (name && *name)
        return false;
    ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return true;
}

void *findSymbolIn(ZTLibrary *lib, const char *name)
{
    if (lib->staticTable) {
        for (const ZTStaticSymbol *sym = lib->staticTable; sym->name; sym++) {
            if (strcmp(sym->name, name) == 0)
                return sym->address;
        }
        ZT_SetError(ZT_FIND_SYMBOL_ERROR, 0);
        return nullptr;
    }
    ZTInt32 osErr = 0;
    const char *why = "";
    void *address = _ZT_MD_FindSymbol(lib->moduleHandle, name, &osErr, &why);
    if (!address)
        setLoaderError(ZT_FIND_SYMBOL_ERROR, osErr, name, why);
    return address;
}

}  // namespace

void _ZT_InitLinker(void)
{
    if (!_zt_linkerMonitor) {
        _zt_linkerMonitor = ZT_NewNamedMonitor("linker-lock");
        ZT_ASSERT(_zt_linkerMonitor != nullptr);
    }
    LinkerHold hold;
    // Libraries stay loaded across a shutdown of the runtime, and so does
    // their map: a later initialisation keeps it, so that they can still be
    // found and unloaded.
    if (_zt_exeRecord)
        return;
    ZTLibrary *exe = newRecord(kExecutableName);
    if (!exe)
        return;
    exe->refCount = 1;
    ZTLibrary **tail = &_zt_loadmap;
    while (*tail)
        tail = &(*tail)->next;
    *tail = exe;
    _zt_exeRecord = exe;
    ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("Loaded library %s (init)", exe->name));
}

ZTLibrary *ZT_LoadLibrary(const char *name)
{
    ZT_ENSURE_INIT();
    if (unusableName(name))
        return nullptr;
    LinkerHold hold;
    if (ZTLibrary *lib = takeReference(name))
        return lib;

    ZTLibrary *lib = newRecord(name);
    if (!lib)
        return nullptr;
    ZTInt32 osErr = 0;
    const char *why = "";
    lib->moduleHandle = _ZT_MD_LoadModule(name, &osErr, &why);
    if (!lib->moduleHandle) {
        ZT_Free(lib->name);
        ZT_Free(lib);
        setLoaderError(ZT_LOAD_LIBRARY_ERROR, osErr, name, why);
        return nullptr;
    }
    lib->refCount = 1;
    insertAtHead(lib);
    ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("Loaded library %s (load lib)", lib->name));
    return lib;
}

ZTLibrary *ZT_FindLibrary(const char *name)
{
    ZT_ENSURE_INIT();
    LinkerHold hold;
    return takeReference(name);
}

ZTLibrary *ZT_LoadStaticLibrary(const char *name, const ZTStaticSymbol *table)
{
    ZT_ENSURE_INIT();
    if (unusableName(name))
        return nullptr;
    LinkerHold hold;
    ZTLibrary *lib = takeReference(name);
    if (lib) {
        ZT_ASSERT(lib->staticTable == nullptr || lib->staticTable == table);
        lib->staticTable = table;
    } else {
        lib = newRecord(name);
        if (!lib)
            return nullptr;
        lib->refCount = 1;
        lib->moduleHandle = _zt_exeRecord ? _zt_exeRecord->moduleHandle : nullptr;
        lib->staticTable = table;
        insertAtHead(lib);
    }
    ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("Loaded library %s (static lib)", lib->name));
    return lib;
}

ZTStatus ZT_UnloadLibrary(ZTLibrary *lib)
{
    ZT_ENSURE_INIT();
    LinkerHold hold;
    // The handle may be one whose last reference is gone and whose record is
    // freed: look it up in the map before reading anything through it.
    ZTLibrary **link = linkTo(lib);
    if (!link || lib->refCount <= 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    if (--lib->refCount > 0) {
        ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("%s decr => %d", lib->name, lib->refCount));
        return ZT_SUCCESS;
    }

    ZTStatus status = ZT_SUCCESS;
    // Registered libraries carry the program's handle, which is null here, so
    // only a library the loader opened is released.
    if (lib->moduleHandle) {
        ZTInt32 osErr = 0;
        const char *why = "";
        if (!_ZT_MD_FreeModule(lib->moduleHandle, &osErr, &why)) {
            setLoaderError(ZT_UNLOAD_LIBRARY_ERROR, osErr, lib->name, why);
            status = ZT_FAILURE;
        }
        lib->moduleHandle = nullptr;
    }
    // Look again: freeing the module runs its destructors, which may load or
    // unload other libraries from this thread (the monitor lets them in).
    link = linkTo(lib);
    if (!link) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    *link = lib->next;
    if (lib == _zt_exeRecord)
        _zt_exeRecord = nullptr;
    ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG, ("Unloaded library %s", lib->name));
    ZT_Free(lib->name);
    ZT_Free(lib);
    return status;
}

void *ZT_FindSymbol(ZTLibrary *lib, const char *name)
{
    ZT_ASSERT(lib != nullptr);
    ZT_ENSURE_INIT();
    LinkerHold hold;
    return findSymbolIn(lib, name);
}

void *ZT_FindSymbolAndLibrary(const char *name, ZTLibrary **libp)
{
    ZT_ENSURE_INIT();
    LinkerHold hold;
    for (ZTLibrary *lib = _zt_loadmap; lib; lib = lib->next) {
        if (void *address = findSymbolIn(lib, name)) {
            lib->refCount++;
            ZT_RTLOG(_zt_linkerLog, ZT_LOG_DEBUG,
                     ("%s incr => %d (for %s)", lib->name, lib->refCount, name));
            *libp = lib;
            return address;
        }
    }
    *libp = nullptr;
    return nullptr;
}

ZTStatus ZT_SetLibraryPath(const char *path)
{
    ZT_ENSURE_INIT();
    LinkerHold hold;
    ZT_Free(_zt_libraryPath);
    _zt_libraryPath = nullptr;
    if (!path)
        return ZT_SUCCESS;
    _zt_libraryPath = _ZT_CopyString(path);
    if (!_zt_libraryPath) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

char *ZT_GetLibraryPath(void)
{
    ZT_ENSURE_INIT();
    LinkerHold hold;
    if (!_zt_libraryPath) {
        const char *env = ZT_GetEnv("LD_LIBRARY_PATH");
        _zt_libraryPath = _ZT_CopyString(env ? env : kDefaultLibraryPath);
    }
    char *copy = _zt_libraryPath ? _ZT_CopyString(_zt_libraryPath) : nullptr;
    if (!copy)
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
    return copy;
}

char *ZT_GetLibraryName(const char *dir, const char *name)
{
    if (strstr(name, ".so"))
        return ZT_smprintf("%s/%s", dir, name);
    return ZT_smprintf("%s/lib%s.so", dir, name);
}

void ZT_FreeLibraryName(char *mem) { ZT_smprintf_free(mem); }
