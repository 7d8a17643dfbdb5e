// Circular doubly linked lists with an embedded link, as the runtime's
// records use them (thread queues, the condition variable's condQ).
#ifndef ZOTA_CORE_CLIST_H
#define ZOTA_CORE_CLIST_H

#include <stddef.h>

struct ZTCList {
    ZTCList *next;
    ZTCList *prev;
};

inline void ZT_INIT_CLIST(ZTCList *l) { l->next = l->prev = l; }
inline bool ZT_CLIST_IS_EMPTY(const ZTCList *l) { return l->next == l; }
inline void ZT_APPEND_LINK(ZTCList *e, ZTCList *l)
{
    e->next = l;
    e->prev = l->prev;
    l->prev->next = e;
    l->prev = e;
}
inline void ZT_REMOVE_LINK(ZTCList *e)
{
    e->prev->next = e->next;
    e->next->prev = e->prev;
}
inline void ZT_REMOVE_AND_INIT_LINK(ZTCList *e)
{
    ZT_REMOVE_LINK(e);
    ZT_INIT_CLIST(e);
}

// The record that holds link as its member field.
#define ZT_CLIST_ENTRY(_link, _type, _field) \
    (reinterpret_cast<_type *>(reinterpret_cast<char *>(_link) - offsetof(_type, _field)))

#endif  // ZOTA_CORE_CLIST_H
