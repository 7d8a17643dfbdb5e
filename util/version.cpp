// The utility library's version description. It describes the runtime it
// belongs to (the runtime's file name and description); the build instant
// is this library's own.
#include "core/version_record.h"

ZT_DEFINE_VERSION_POINT("libzota21.so", "Portable runtime")
