// Printing the calling thread's runtime error by name.
#include <zutl.h>

#include <array>

namespace {

constexpr ZTErrorCode kFirst = ZT_MIN_ERROR;
constexpr size_t kCount = ZT_MAX_ERROR - ZT_MIN_ERROR + 1;

// Names indexed by code - ZT_MIN_ERROR, from the runtime's own error list:
// every code up to and including ZT_MAX_ERROR, the one unassigned code
// included, has an entry.
constexpr std::array<const char *, kCount> kNames = [] {
    std::array<const char *, kCount> t{};
#define ZL_ERROR_NAME_(code, name, text) t[(code) - kFirst] = #name;
    ZT_FOR_EACH_ERROR(ZL_ERROR_NAME_)
#undef ZL_ERROR_NAME_
    t[ZT_UNUSED_ERROR_CODE - kFirst] = "<unused error code>";
    t[ZT_MAX_ERROR - kFirst] = "ZT_MAX_ERROR";
    return t;
}();

constexpr bool allNamed()
{
    for (const char *n : kNames)
        if (!n)
            return false;
    return true;
}
static_assert(allNamed(), "every code from ZT_MIN_ERROR to ZT_MAX_ERROR needs a name");

}  // namespace

void ZL_FPrintError(ZTFileDesc *fd, const char *msg)
{
    // Read the state first: writing may change it.
    const ZTErrorCode code = ZT_GetError();
    const ZTInt32 osError = ZT_GetOSError();

    // One write per line, so that lines of threads printing at the same
    // time do not interleave.
    if (code >= ZT_MIN_ERROR && code <= ZT_MAX_ERROR) {
        const char *name = kNames[static_cast<size_t>(code - kFirst)];
        if (msg)
            ZT_fprintf(fd, "%s: %s(%d), oserror = %d\n", msg, name, code, osError);
        else
            ZT_fprintf(fd, "%s(%d), oserror = %d\n", name, code, osError);
    } else {
        if (msg)
            ZT_fprintf(fd, "%s:  (%d)OUT OF RANGE, oserror = %d\n", msg, code, osError);
        else
            ZT_fprintf(fd, " (%d)OUT OF RANGE, oserror = %d\n", code, osError);
    }
}

void ZL_PrintError(const char *msg)
{
    // Asked for on every call rather than kept: the runtime may have been
    // shut down and started again since the last one, with a new
    // descriptor.
    ZL_FPrintError(ZT_GetSpecialFD(ZT_StandardError), msg);
}
