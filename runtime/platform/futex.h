// Process-private futex calls on a 32-bit atomic word. Plain system calls,
// so they may also be made from a signal handler.
#ifndef ZOTA_PLATFORM_FUTEX_H
#define ZOTA_PLATFORM_FUTEX_H

#include <limits.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <type_traits>

// Sleeps while *word holds expected, until woken, for at most rel (null:
// no limit), or until a signal arrives.
template <class Word>
inline void futexWait(std::atomic<Word> *word, std::type_identity_t<Word> expected,
                      const struct timespec *rel = nullptr)
{
    static_assert(sizeof(Word) == 4, "a futex is a 32-bit word");
    syscall(SYS_futex, reinterpret_cast<Word *>(word), FUTEX_WAIT_PRIVATE, expected, rel, nullptr,
            0);
}

// Wakes up to count sleepers on word (all of them by default).
template <class Word>
inline void futexWake(std::atomic<Word> *word, int count = INT_MAX)
{
    static_assert(sizeof(Word) == 4, "a futex is a 32-bit word");
    syscall(SYS_futex, reinterpret_cast<Word *>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
            0);
}

#endif
