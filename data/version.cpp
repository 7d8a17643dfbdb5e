// The data-structure library's version description.
#include "core/version_record.h"

ZT_DEFINE_VERSION_POINT("libzdat21.so", "Arena pools, hash tables and event queues")
