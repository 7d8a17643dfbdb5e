// Start-up and shutdown steps, and a few calls, of subsystems that other
// parts of the runtime call into. Each is a weak definition: the subsystem's
// own source file provides the real one, which the linker prefers.
#include "core/runtime.h"

#define ZT_WEAK __attribute__((weak))

ZT_WEAK void _ZT_InitMW(void) {}
