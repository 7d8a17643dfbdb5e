// Allocation-failure injection for tests (builds with ZT_FAULT_INJECTION).
#ifndef ZOTA_CORE_FAULT_H
#define ZOTA_CORE_FAULT_H

#include <zota.h>

// True when the allocation being made now is the one chosen to fail.
bool _ZT_FaultInjectNow(void);

ZT_BEGIN_EXTERN_C
// Makes the n-th allocation from now fail (1: the next one); 0 turns
// injection off. Returns how many allocations were counted since the last
// call.
ZT_EXTERN(ZTInt64) _ZT_FaultInjectAfter(ZTInt64 n);
ZT_END_EXTERN_C

#endif  // ZOTA_CORE_FAULT_H
