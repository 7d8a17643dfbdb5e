/* Monitors: a re-entrant lock with one condition variable. A function that
 * holds the monitor may call another that enters it again. Cached monitors
 * give any address a monitor without creating one first. */
#include <stdio.h>
#include <zota.h>

typedef struct Account {
    ZTMonitor *mon;
    long balance;
} Account;

static void deposit(Account *a, long amount)
{
    ZT_EnterMonitor(a->mon);
    a->balance += amount;
    ZT_NotifyAll(a->mon);          /* wakes waiters once we leave */
    ZT_ExitMonitor(a->mon);
}

/* Enters the monitor, then deposit() enters it a second time. */
static void deposit_twice(Account *a, long amount)
{
    ZT_EnterMonitor(a->mon);
    deposit(a, amount);
    deposit(a, amount);
    ZT_ExitMonitor(a->mon);
}

static void saver(void *arg)
{
    for (int i = 0; i < 500; i++)
        deposit_twice(arg, 1);
}

static long hits;

static void counter(void *arg)
{
    (void)arg;
    for (int i = 0; i < 1000; i++) {
        ZT_CEnterMonitor(&hits);   /* the monitor of the address &hits */
        hits++;
        ZT_CExitMonitor(&hits);
    }
}

int main(void)
{
    Account acct = { ZT_NewMonitor(), 0 };
    ZTThread *t[4];

    for (int i = 0; i < 2; i++)
        t[i] = ZT_CreateThread(ZT_USER_THREAD, saver, &acct, ZT_PRIORITY_NORMAL,
                               ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    for (int i = 2; i < 4; i++)
        t[i] = ZT_CreateThread(ZT_USER_THREAD, counter, NULL, ZT_PRIORITY_NORMAL,
                               ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);

    /* Wait, inside the monitor, until the savers are done. ZT_Wait gives the
     * monitor up while it waits and takes it back at the same depth. */
    ZT_EnterMonitor(acct.mon);
    while (acct.balance < 2000)
        ZT_Wait(acct.mon, ZT_INTERVAL_NO_TIMEOUT);
    ZT_ExitMonitor(acct.mon);

    for (int i = 0; i < 4; i++)
        ZT_JoinThread(t[i]);
    printf("balance %ld, hits %ld\n", acct.balance, hits);
    ZT_DestroyMonitor(acct.mon);
    return ZT_Cleanup() == ZT_SUCCESS ? 0 : 1;
}
