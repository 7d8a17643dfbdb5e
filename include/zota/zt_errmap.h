/* Mapping of platform error numbers to runtime error codes, per operation.
 *
 * When a platform call fails, the platform layer passes errno to the mapping
 * function of the operation; the function stores the runtime code that the
 * number means for that operation, with the number itself as the platform
 * error (ZT_GetOSError). A number the operation does not expect gives
 * ZT_UNKNOWN_ERROR. The same number can mean different codes for different
 * operations: EINVAL from a connect is ZT_ALREADY_INITIATED_ERROR, from a
 * bind ZT_SOCKET_ADDRESS_IS_BOUND_ERROR. */
#ifndef ZOTA_ZT_ERRMAP_H
#define ZOTA_ZT_ERRMAP_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_EXTERN(void) _MD_os2_map_opendir_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_rename_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_mkdir_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_rmdir_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_read_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_transmitfile_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_write_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_connect_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_open_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_closedir_error(ZTInt32 err);
ZT_EXTERN(void) _MD_unix_readdir_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_delete_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_stat_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_fstat_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_access_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_lseek_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_fsync_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_close_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_socket_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_recv_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_recvfrom_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_send_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_sendto_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_accept_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_acceptex_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_bind_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_listen_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_shutdown_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_getsockname_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_getpeername_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_getsockopt_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_setsockopt_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_gethostname_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_select_error(ZTInt32 err);
ZT_EXTERN(void) _MD_os2_map_lockf_error(ZTInt32 err);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_ERRMAP_H */
