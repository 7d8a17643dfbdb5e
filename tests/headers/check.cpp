// The umbrella headers compile as C++ too.
#include <zota.h>
#include <zutl.h>
#include <zdat.h>

int zota_headers_compile_as_cpp() { return static_cast<int>(sizeof(ZTOnceControl)); }
