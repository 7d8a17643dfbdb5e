/* Logging through a module of one's own. The lines appear only when the
 * environment switches the module on, for example
 *     ZOTA_LOG_MODULES=app:4 ./logging            (to standard error)
 *     ZOTA_LOG_MODULES=app:3,thread:4 ZOTA_LOG_FILE=run.log ./logging
 * A disabled message costs one comparison: the arguments of ZT_LOG are not
 * even evaluated. */
#include <zota.h>

static ZTLogModule *appLog;

static void worker(void *arg)
{
    ZT_LOG(appLog, ZT_LOG_DEBUG, ("worker %d starting", *(int *)arg));
}

int main(void)
{
    int id = 7;
    ZTThread *t;

    appLog = ZT_NewLogModule("app");   /* level from ZOTA_LOG_MODULES, else 0 */
    ZT_LOG(appLog, ZT_LOG_WARNING, ("log level of module %s is %u", appLog->name,
                                    (unsigned)appLog->level));
    t = ZT_CreateThread(ZT_USER_THREAD, worker, &id, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                        ZT_JOINABLE_THREAD, 0);
    ZT_JoinThread(t);
    if (ZT_LOG_TEST(appLog, ZT_LOG_DEBUG))
        ZT_LogPrint("debug logging is on");
    return ZT_Cleanup() == ZT_SUCCESS ? 0 : 1;
}
