// Fuzzes the trace-file reader: any bytes split into whole entries plus a
// cut-off tail, never read past the input, and each entry holds exactly the
// bytes of its record.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../tests/instrument/trace_reader.h"

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "trace_reader: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TraceFile f = parseTrace(data, size);
    if (f.trailing >= sizeof(ZTTraceEntry))
        fail("a whole entry left unread");
    if (f.entries.size() * sizeof(ZTTraceEntry) + f.trailing != size)
        fail("bytes lost or invented");
    for (size_t i = 0; i < f.entries.size(); i++) {
        if (memcmp(&f.entries[i], data + i * sizeof(ZTTraceEntry), sizeof(ZTTraceEntry)) != 0)
            fail("entry differs from its record");
    }
    return 0;
}
