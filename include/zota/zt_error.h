/* Error codes and the per-thread error state.
 *
 * A failing call returns ZT_FAILURE, a null pointer or -1 and leaves the
 * reason in the calling thread's error state: a runtime code (below), the
 * platform's own number (errno on this port) and an optional text. */
#ifndef ZOTA_ZT_ERROR_H
#define ZOTA_ZT_ERROR_H

#include "zt_types.h"

/* The error vocabulary: X(code, name, meaning) for every named code, in
 * order. -5935 is unassigned and has no entry. Code that needs names or
 * texts (the error printer of the utility library, tests) expands this list
 * instead of keeping a copy. */
#define ZT_FOR_EACH_ERROR(X) \
    X(-6000, ZT_OUT_OF_MEMORY_ERROR, "memory could not be allocated") \
    X(-5999, ZT_BAD_DESCRIPTOR_ERROR, "the descriptor is not valid") \
    X(-5998, ZT_WOULD_BLOCK_ERROR, "a non-blocking operation would have to wait") \
    X(-5997, ZT_ACCESS_FAULT_ERROR, "a buffer address was not accessible") \
    X(-5996, ZT_INVALID_METHOD_ERROR, "the descriptor's method table has no such operation") \
    X(-5995, ZT_ILLEGAL_ACCESS_ERROR, "illegal access") \
    X(-5994, ZT_UNKNOWN_ERROR, "a platform failure with no closer code") \
    X(-5993, ZT_PENDING_INTERRUPT_ERROR, "the thread was interrupted") \
    X(-5992, ZT_NOT_IMPLEMENTED_ERROR, "the operation does not exist in this system") \
    X(-5991, ZT_IO_ERROR, "the device reported an I/O failure") \
    X(-5990, ZT_IO_TIMEOUT_ERROR, "the operation's time-out ran out") \
    X(-5989, ZT_IO_PENDING_ERROR, "another I/O operation is already in progress on the thread or descriptor") \
    X(-5988, ZT_DIRECTORY_OPEN_ERROR, "the directory could not be opened") \
    X(-5987, ZT_INVALID_ARGUMENT_ERROR, "an argument is not valid") \
    X(-5986, ZT_ADDRESS_NOT_AVAILABLE_ERROR, "the address is not available on this host") \
    X(-5985, ZT_ADDRESS_NOT_SUPPORTED_ERROR, "the address family is not supported") \
    X(-5984, ZT_IS_CONNECTED_ERROR, "the socket is already connected") \
    X(-5983, ZT_BAD_ADDRESS_ERROR, "the address is not valid") \
    X(-5982, ZT_ADDRESS_IN_USE_ERROR, "the address is already in use") \
    X(-5981, ZT_CONNECT_REFUSED_ERROR, "the peer refused the connection") \
    X(-5980, ZT_NETWORK_UNREACHABLE_ERROR, "the network cannot be reached") \
    X(-5979, ZT_CONNECT_TIMEOUT_ERROR, "the connection attempt timed out") \
    X(-5978, ZT_NOT_CONNECTED_ERROR, "the socket is not connected") \
    X(-5977, ZT_LOAD_LIBRARY_ERROR, "a library could not be loaded") \
    X(-5976, ZT_UNLOAD_LIBRARY_ERROR, "a library could not be unloaded") \
    X(-5975, ZT_FIND_SYMBOL_ERROR, "a symbol was not found") \
    X(-5974, ZT_INSUFFICIENT_RESOURCES_ERROR, "a system resource other than memory ran out") \
    X(-5973, ZT_DIRECTORY_LOOKUP_ERROR, "a host or protocol lookup failed") \
    X(-5972, ZT_TPD_RANGE_ERROR, "a thread-private index is out of range") \
    X(-5971, ZT_PROC_DESC_TABLE_FULL_ERROR, "the process's descriptor table is full") \
    X(-5970, ZT_SYS_DESC_TABLE_FULL_ERROR, "the system's descriptor table is full") \
    X(-5969, ZT_NOT_SOCKET_ERROR, "the descriptor is not a socket") \
    X(-5968, ZT_NOT_TCP_SOCKET_ERROR, "the socket is not a stream socket") \
    X(-5967, ZT_SOCKET_ADDRESS_IS_BOUND_ERROR, "the socket is already bound") \
    X(-5966, ZT_NO_ACCESS_RIGHTS_ERROR, "access is denied") \
    X(-5965, ZT_OPERATION_NOT_SUPPORTED_ERROR, "the operation or option is not supported") \
    X(-5964, ZT_PROTOCOL_NOT_SUPPORTED_ERROR, "the protocol is not supported") \
    X(-5963, ZT_REMOTE_FILE_ERROR, "a remote file failed") \
    X(-5962, ZT_BUFFER_OVERFLOW_ERROR, "the result does not fit the buffer") \
    X(-5961, ZT_CONNECT_RESET_ERROR, "the peer reset the connection") \
    X(-5960, ZT_RANGE_ERROR, "a converted value is out of range") \
    X(-5959, ZT_DEADLOCK_ERROR, "the operation would deadlock") \
    X(-5958, ZT_FILE_IS_LOCKED_ERROR, "the file is locked") \
    X(-5957, ZT_FILE_TOO_BIG_ERROR, "the file would become too large") \
    X(-5956, ZT_NO_DEVICE_SPACE_ERROR, "the device is full") \
    X(-5955, ZT_PIPE_ERROR, "the pipe is broken") \
    X(-5954, ZT_NO_SEEK_DEVICE_ERROR, "the device cannot seek") \
    X(-5953, ZT_IS_DIRECTORY_ERROR, "the name is a directory") \
    X(-5952, ZT_LOOP_ERROR, "a name lookup loops") \
    X(-5951, ZT_NAME_TOO_LONG_ERROR, "a name is too long") \
    X(-5950, ZT_FILE_NOT_FOUND_ERROR, "the file does not exist") \
    X(-5949, ZT_NOT_DIRECTORY_ERROR, "a path component is not a directory") \
    X(-5948, ZT_READ_ONLY_FILESYSTEM_ERROR, "the file system is read-only") \
    X(-5947, ZT_DIRECTORY_NOT_EMPTY_ERROR, "the directory is not empty") \
    X(-5946, ZT_FILESYSTEM_MOUNTED_ERROR, "the file system is mounted") \
    X(-5945, ZT_NOT_SAME_DEVICE_ERROR, "the names are on different devices") \
    X(-5944, ZT_DIRECTORY_CORRUPTED_ERROR, "the directory is damaged") \
    X(-5943, ZT_FILE_EXISTS_ERROR, "the file already exists") \
    X(-5942, ZT_MAX_DIRECTORY_ENTRIES_ERROR, "the directory cannot take more entries") \
    X(-5941, ZT_INVALID_DEVICE_STATE_ERROR, "the device is in the wrong state") \
    X(-5940, ZT_DEVICE_IS_LOCKED_ERROR, "the device is locked") \
    X(-5939, ZT_NO_MORE_FILES_ERROR, "a directory has no more entries") \
    X(-5938, ZT_END_OF_FILE_ERROR, "end of file") \
    X(-5937, ZT_FILE_SEEK_ERROR, "a seek failed") \
    X(-5936, ZT_FILE_IS_BUSY_ERROR, "the file is busy") \
    X(-5934, ZT_IN_PROGRESS_ERROR, "a non-blocking connect is in progress") \
    X(-5933, ZT_ALREADY_INITIATED_ERROR, "a connect was already started") \
    X(-5932, ZT_GROUP_EMPTY_ERROR, "the wait group has no members") \
    X(-5931, ZT_INVALID_STATE_ERROR, "the object is in the wrong state for the call") \
    X(-5930, ZT_NETWORK_DOWN_ERROR, "the network is down") \
    X(-5929, ZT_SOCKET_SHUTDOWN_ERROR, "the socket was shut down") \
    X(-5928, ZT_CONNECT_ABORTED_ERROR, "the connection was aborted") \
    X(-5927, ZT_HOST_UNREACHABLE_ERROR, "the host cannot be reached")

ZT_BEGIN_EXTERN_C

enum {
#define ZT_ERROR_ENUM_(code, name, text) name = (code),
    ZT_FOR_EACH_ERROR(ZT_ERROR_ENUM_)
#undef ZT_ERROR_ENUM_
    /* One past the last code; never set. */
    ZT_MAX_ERROR = -5926
};

/* The lowest code; codes run consecutively from here to ZT_MAX_ERROR - 1. */
#define ZT_MIN_ERROR ZT_OUT_OF_MEMORY_ERROR
/* The one value in the range without a name. */
#define ZT_UNUSED_ERROR_CODE (-5935)

/* Stores code and the platform number in the calling thread's error state
 * and discards any error text. */
ZT_EXTERN(void) ZT_SetError(ZTErrorCode code, ZTInt32 osErr);

/* Sets the error text: text holds textLength bytes and a terminating zero;
 * a length of 0 removes the text. The codes are left as they are. */
ZT_EXTERN(void) ZT_SetErrorText(ZTIntn textLength, const char *text);

/* The calling thread's last runtime error code (0 when none was set). */
ZT_EXTERN(ZTErrorCode) ZT_GetError(void);

/* The platform error number that went with it (errno on this port). */
ZT_EXTERN(ZTInt32) ZT_GetOSError(void);

/* Length of the current error text, 0 when there is none. */
ZT_EXTERN(ZTIntn) ZT_GetErrorTextLength(void);

/* Copies the text and its terminating zero into text (which must hold
 * ZT_GetErrorTextLength() + 1 bytes) and returns its length; with no text the
 * buffer is left untouched and 0 is returned. */
ZT_EXTERN(ZTIntn) ZT_GetErrorText(char *text);

/* The thread's own text buffer, or null; valid until its next error call. */
ZT_EXTERN(const char *) ZT_GetErrorString(void);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_ERROR_H */
