// The utility library's version description.
#include "core/version_record.h"

ZT_DEFINE_VERSION_POINT("libzutl21.so", "String, base64, option and error-printing utilities")
