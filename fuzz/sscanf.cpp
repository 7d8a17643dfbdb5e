// Fuzzes ZT_sscanf with arbitrary formats and inputs: the first byte splits
// the data into a format and an input. Every conversion gets a buffer as
// large as the whole input, which bounds what any directive may store.
#include <stdint.h>
#include <string.h>
#include <zota.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t split = data[0] % size;
    std::string format(reinterpret_cast<const char *>(data + 1), split > 0 ? split - 1 : 0);
    std::string input(reinterpret_cast<const char *>(data + split), size - split);

    // Each directive takes at most one argument; more than we pass would
    // make the scanner read arguments that are not there.
    constexpr int kArgs = 12;
    int directives = 0;
    for (char c : format)
        directives += c == '%';
    if (directives > kArgs)
        return 0;

    const size_t slotSize = (input.size() + 64 + 15) & ~size_t{15};
    std::vector<unsigned char> slots(slotSize * kArgs);
    void *a[kArgs];
    for (int i = 0; i < kArgs; i++)
        a[i] = slots.data() + slotSize * static_cast<size_t>(i);
    int n = ZT_sscanf(input.c_str(), format.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                      a[7], a[8], a[9], a[10], a[11]);
    if (n < -1 || n > directives)
        __builtin_trap();
    return 0;
}
