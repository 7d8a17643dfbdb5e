/* zota21: a portable runtime for multithreaded C programs.
 *
 * Include this one header to get every public name of the runtime. It
 * compiles as C99, C11 and C++. Link with -lzota21. */
#ifndef ZOTA_H
#define ZOTA_H

#include "zota/zt_types.h"
#include "zota/zt_error.h"
#include "zota/zt_init.h"
#include "zota/zt_log.h"
#include "zota/zt_mem.h"
#include "zota/zt_interval.h"
#include "zota/zt_lock.h"
#include "zota/zt_thread.h"
#include "zota/zt_monitor.h"
#include "zota/zt_tpd.h"
#include "zota/zt_atomic.h"
#include "zota/zt_time.h"
#include "zota/zt_io.h"
#include "zota/zt_file.h"
#include "zota/zt_socket.h"
#include "zota/zt_poll.h"
#include "zota/zt_signal.h"
#include "zota/zt_waitgroup.h"
#include "zota/zt_errmap.h"
#include "zota/zt_process.h"
#include "zota/zt_net.h"
#include "zota/zt_print.h"
#include "zota/zt_scan.h"
#include "zota/zt_dtoa.h"
#include "zota/zt_long.h"
#include "zota/zt_counter.h"
#include "zota/zt_trace.h"
#include "zota/zt_threadinfo.h"
#include "zota/zt_link.h"

#endif /* ZOTA_H */
