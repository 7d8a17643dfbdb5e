// Reads a trace file: raw ZTTraceEntry records, one after another, exactly as
// they were in memory. Shared by the trace tests and the fuzz target.
#ifndef ZOTA_TESTS_INSTRUMENT_TRACE_READER_H
#define ZOTA_TESTS_INSTRUMENT_TRACE_READER_H

#include <zota.h>

#include <stddef.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct TraceFile {
    std::vector<ZTTraceEntry> entries;
    size_t trailing = 0;  // bytes of a record cut off at the end
};

// Splits bytes into entries; a cut-off last record is counted, not read.
inline TraceFile parseTrace(const unsigned char *data, size_t size)
{
    TraceFile f;
    size_t n = size / sizeof(ZTTraceEntry);
    f.entries.resize(n);
    if (n)
        memcpy(f.entries.data(), data, n * sizeof(ZTTraceEntry));
    f.trailing = size - n * sizeof(ZTTraceEntry);
    return f;
}

inline TraceFile readTraceFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseTrace(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

#endif  // ZOTA_TESTS_INSTRUMENT_TRACE_READER_H
