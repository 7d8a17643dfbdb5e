// The runtime's version description.
#include "core/runtime.h"
#include "core/version_record.h"

ZT_DEFINE_VERSION_POINT("libzota21.so", "Portable runtime for multithreaded C programs")
