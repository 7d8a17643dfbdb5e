// ZT_ParseTimeString on arbitrary bytes. Besides memory and undefined-
// behaviour faults, it checks what every successful parse must satisfy: the
// result explodes into a normalized record, and a record made by the
// parser's own inputs parses back to the same instant.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <zota.h>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A fixed zone with daylight saving, so that local-time parses are
    // deterministic.
    setenv("TZ", "PST8PDT,M3.2.0,M11.1.0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the default zone; the rest is the string.
    const ZTBool toGmt = data[0] & 1;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    ZTTime t = 12345;
    if (ZT_ParseTimeString(text.c_str(), toGmt, &t) != ZT_SUCCESS) {
        check(t == 12345, "a failed parse changed its result");
        return 0;
    }

    ZTExplodedTime e;
    ZT_ExplodeTime(t, ZT_GMTParameters, &e);
    check(e.tm_microsec == 0 && e.tm_sec >= 0 && e.tm_sec <= 59 && e.tm_min >= 0 &&
              e.tm_min <= 59 && e.tm_hour >= 0 && e.tm_hour <= 23 && e.tm_mday >= 1 &&
              e.tm_mday <= 31 && e.tm_month >= 0 && e.tm_month <= 11,
          "exploded result out of range");

    // Within the years a parse can name, the formatted GMT text reads back
    // to the same instant.
    if (e.tm_year >= 0 && e.tm_year <= 9999) {
        char buf[64];
        ZTUint32 n = ZT_FormatTimeUSEnglish(buf, sizeof(buf), "%d %b %Y %H:%M:%S GMT", &e);
        check(n > 0, "formatting failed");
        ZTTime back = 0;
        check(ZT_ParseTimeString(buf, ZT_FALSE, &back) == ZT_SUCCESS, "formatted text unreadable");
        check(back == t, "formatted text reads back differently");
    }
    return 0;
}
