// Counting the process's open operating-system descriptors, for tests that
// check a call leaves none behind.
#ifndef ZOTA_TESTS_RELIABILITY_HANDLES_H
#define ZOTA_TESTS_RELIABILITY_HANDLES_H

#include <dirent.h>

namespace zt_test {

// Open operating-system descriptors of this process (the directory stream
// that counts them included, the same in every call).
inline int OpenHandles()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

}  // namespace zt_test

#endif  // ZOTA_TESTS_RELIABILITY_HANDLES_H
