// The atomic stack: a lock-protected LIFO of caller-owned elements. Holding
// a lock across each push and pop keeps it immune to the ABA problem that a
// lock-free pop suffers when an element is popped and pushed back between
// another thread's read of head and its compare-and-swap.
#include <string.h>

#include "core/runtime.h"

struct ZTStack {
    ZTStackElem *head;  // most recently pushed element, or null; guarded by lock
    // Guards head and the links of the elements on the stack. A leaf lock:
    // nothing else is taken while it is held.
    ZTLock *lock;
    char *name;  // copy of the creation name, or null
};

ZTStack *ZT_CreateStack(const char *stack_name)
{
    ZT_ENSURE_INIT();
    ZTStack *stack = static_cast<ZTStack *>(ZT_Calloc(1, sizeof(ZTStack)));
    if (!stack)
        return nullptr;
    if (stack_name) {
        size_t len = strlen(stack_name) + 1;
        stack->name = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(len)));
        if (!stack->name) {
            ZT_Free(stack);
            return nullptr;
        }
        memcpy(stack->name, stack_name, len);
    }
    stack->lock = ZT_NewLock();
    if (!stack->lock) {
        ZT_Free(stack->name);
        ZT_Free(stack);
        return nullptr;
    }
    return stack;
}

void ZT_StackPush(ZTStack *stack, ZTStackElem *elem)
{
    ZTLockGuard hold(stack->lock);
    elem->next = stack->head;
    stack->head = elem;
}

ZTStackElem *ZT_StackPop(ZTStack *stack)
{
    ZTLockGuard hold(stack->lock);
    ZTStackElem *elem = stack->head;
    if (elem) {
        stack->head = elem->next;
        elem->next = nullptr;
    }
    return elem;
}

ZTStatus ZT_DestroyStack(ZTStack *stack)
{
    bool empty;
    {
        ZTLockGuard hold(stack->lock);
        empty = stack->head == nullptr;
    }
    if (!empty) {
        ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
        return ZT_FAILURE;
    }
    ZT_Free(stack->name);
    ZT_DestroyLock(stack->lock);
    ZT_Free(stack);
    return ZT_SUCCESS;
}
