/* zdat21: arena pools, hash tables and event queues, built on the runtime's
 * public interface. Link with -lzdat21 -lzota21. */
#ifndef ZDAT_H
#define ZDAT_H

#include "zota.h"
#include "zdat/zl_arena.h"
#include "zdat/zl_hash.h"
#include "zdat/zl_event.h"

#endif /* ZDAT_H */
