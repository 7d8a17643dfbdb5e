// The per-thread error state.
//
// The state lives in the thread record, so threads never see each other's
// errors. A thread the runtime does not know has no record; it keeps the
// same state in thread-local storage instead, so its error calls still work,
// and the text is freed when that thread ends.
#include <string.h>

#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

struct ErrorState {
    ZTInt32 *stringSize;
    ZTErrorCode *code;
    ZTInt32 *osCode;
    char **string;
};

struct ForeignErrorState {
    ZTInt32 stringSize = 0;
    ZTErrorCode code = 0;
    ZTInt32 osCode = 0;
    char *string = nullptr;

    ~ForeignErrorState()
    {
        ZT_Free(string);
        string = nullptr;
        stringSize = 0;
    }
};

thread_local ForeignErrorState foreignState;

ErrorState stateOfCaller()
{
    if (ZTThread *me = ZT_GetCurrentThread())
        return {&me->errorStringSize, &me->errorCode, &me->osErrorCode, &me->errorString};
    return {&foreignState.stringSize, &foreignState.code, &foreignState.osCode,
            &foreignState.string};
}

}  // namespace

void ZT_SetError(ZTErrorCode code, ZTInt32 osErr)
{
    ErrorState s = stateOfCaller();
    *s.code = code;
    *s.osCode = osErr;
    *s.stringSize = 0;
    ZT_Free(*s.string);
    *s.string = nullptr;
}

void ZT_SetErrorText(ZTIntn textLength, const char *text)
{
    ErrorState s = stateOfCaller();
    if (textLength <= 0) {
        ZT_Free(*s.string);
        *s.string = nullptr;
        *s.stringSize = 0;
        return;
    }
    // The buffer holds at least stringSize + 1 bytes, so a text no longer
    // than the present one fits in it.
    if (!*s.string || *s.stringSize < textLength) {
        ZT_Free(*s.string);
        *s.string = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(textLength) + 1));
        if (!*s.string) {
            *s.stringSize = 0;
            return;
        }
    }
    memcpy(*s.string, text, static_cast<size_t>(textLength));
    (*s.string)[textLength] = '\0';
    *s.stringSize = textLength;
}

ZTErrorCode ZT_GetError(void) { return *stateOfCaller().code; }

ZTInt32 ZT_GetOSError(void) { return *stateOfCaller().osCode; }

ZTIntn ZT_GetErrorTextLength(void) { return *stateOfCaller().stringSize; }

ZTIntn ZT_GetErrorText(char *text)
{
    ErrorState s = stateOfCaller();
    if (*s.stringSize == 0 || !*s.string)
        return 0;
    memcpy(text, *s.string, static_cast<size_t>(*s.stringSize) + 1);
    return *s.stringSize;
}

const char *ZT_GetErrorString(void) { return *stateOfCaller().string; }
