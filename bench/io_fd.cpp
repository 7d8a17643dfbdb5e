// Descriptors against the C library: open/close, descriptor records from the
// cache, and small reads. Compare each ZT_ row with its libc_ row.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zota.h>

#include "io/io_internal.h"

namespace {

void ZT_OpenClose(benchmark::State &state)
{
    for (auto _ : state) {
        ZTFileDesc *fd = ZT_Open("/dev/null", ZT_RDONLY, 0);
        benchmark::DoNotOptimize(fd);
        ZT_Close(fd);
    }
}
BENCHMARK(ZT_OpenClose);

void libc_OpenClose(benchmark::State &state)
{
    for (auto _ : state) {
        int fd = open("/dev/null", O_RDONLY);
        benchmark::DoNotOptimize(fd);
        close(fd);
    }
}
BENCHMARK(libc_OpenClose);

// A record from the cache and back, against the allocation it saves.
void ZT_DescriptorRecord(benchmark::State &state)
{
    for (auto _ : state) {
        ZTFileDesc *fd = ZT_AllocFileDesc(-1, ZT_GetFileMethods());
        benchmark::DoNotOptimize(fd);
        ZT_FreeFileDesc(fd);
    }
}
BENCHMARK(ZT_DescriptorRecord)->ThreadRange(1, 8)->UseRealTime();

void libc_DescriptorRecord(benchmark::State &state)
{
    for (auto _ : state) {
        void *fd = malloc(sizeof(ZTFileDesc));
        void *secret = malloc(sizeof(ZTFilePrivate));
        benchmark::DoNotOptimize(fd);
        benchmark::DoNotOptimize(secret);
        free(secret);
        free(fd);
    }
}
BENCHMARK(libc_DescriptorRecord)->ThreadRange(1, 8)->UseRealTime();

void ZT_Read64(benchmark::State &state)
{
    ZTFileDesc *fd = ZT_Open("/dev/zero", ZT_RDONLY, 0);
    char buf[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(ZT_Read(fd, buf, sizeof buf));
    ZT_Close(fd);
}
BENCHMARK(ZT_Read64);

void libc_Read64(benchmark::State &state)
{
    int fd = open("/dev/zero", O_RDONLY);
    char buf[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(read(fd, buf, sizeof buf));
    close(fd);
}
BENCHMARK(libc_Read64);

}  // namespace

BENCHMARK_MAIN();
