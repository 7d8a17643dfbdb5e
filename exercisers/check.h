// An exerciser's expectation, checked in every build (unlike ZT_ASSERT,
// which the release build compiles out): a failed one is an assertion
// failure that names the expectation and ends the program abnormally.
#ifndef EXERCISERS_CHECK_H
#define EXERCISERS_CHECK_H

#include <zota.h>

#define CHECK(expr) ((expr) ? (void)0 : ZT_Assert(#expr, __FILE__, __LINE__))

#endif /* EXERCISERS_CHECK_H */
