// Each mapping function on representative errno values.
#include <errno.h>

#include "io/test_support.h"

namespace {

// Runs errno mapping functions from a table and checks the error each one leaves behind. A row
// pairs a function and an errno value with the portable code expected from it. The mapping
// functions return nothing, so the single test at the end calls each row's function and then reads
// the result back through ZT_GetError and ZT_GetOSError. Adding a case takes only a new row.
struct Mapping {
    // Text for the failure trace, made of the function and errno names, such as
    // "_MD_os2_map_open_error ENOENT".
    const char *name;
    // Takes the errno value as its argument rather than reading the global errno, so a row needs
    // no failing system call to set it up.
    void (*map)(ZTInt32);
    // Serves twice: as the input to the function and as the platform error that must still be
    // readable afterwards.
    int err;
    ZTErrorCode code;
};

// The # operator turns its argument into text before macro expansion, so a trace shows ENOENT and
// not its number, which can differ between platforms. The adjacent literals then join into one
// string.
#define M(fn, err, code) {#fn " " #err, fn, err, code}

// The expected code depends on the function as well as on the errno value, so a row cannot be
// inferred from another function's row. EINVAL, for example, gives ZT_ALREADY_INITIATED_ERROR for
// connect, ZT_SOCKET_ADDRESS_IS_BOUND_ERROR for bind and ZT_BUFFER_OVERFLOW_ERROR for getsockopt.
const Mapping kMappings[] = {
    M(_MD_os2_map_opendir_error, ENOENT, ZT_FILE_NOT_FOUND_ERROR),
    M(_MD_os2_map_opendir_error, ENOTDIR, ZT_FILE_NOT_FOUND_ERROR),
    M(_MD_os2_map_opendir_error, EMFILE, ZT_IO_ERROR),
    M(_MD_os2_map_opendir_error, ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR),
    M(_MD_os2_map_rename_error, EEXIST, ZT_FILE_EXISTS_ERROR),
    M(_MD_os2_map_rename_error, EACCES, ZT_NO_ACCESS_RIGHTS_ERROR),
    M(_MD_os2_map_mkdir_error, EMFILE, ZT_SYS_DESC_TABLE_FULL_ERROR),
    M(_MD_os2_map_mkdir_error, ENOSPC, ZT_NO_DEVICE_SPACE_ERROR),
    M(_MD_os2_map_mkdir_error, EROFS, ZT_NO_ACCESS_RIGHTS_ERROR),
    M(_MD_os2_map_rmdir_error, ENOENT, ZT_FILE_NOT_FOUND_ERROR),
    M(_MD_os2_map_rmdir_error, EBUSY, ZT_IO_ERROR),
    M(_MD_os2_map_read_error, EBADF, ZT_BAD_DESCRIPTOR_ERROR),
    M(_MD_os2_map_read_error, ECONNRESET, ZT_CONNECT_RESET_ERROR),
    M(_MD_os2_map_read_error, EFAULT, ZT_ACCESS_FAULT_ERROR),
    M(_MD_os2_map_transmitfile_error, ENOENT, ZT_FILE_NOT_FOUND_ERROR),
    M(_MD_os2_map_transmitfile_error, ENOTSOCK, ZT_NOT_SOCKET_ERROR),
    M(_MD_os2_map_write_error, ENOSPC, ZT_NO_DEVICE_SPACE_ERROR),
    M(_MD_os2_map_write_error, EMSGSIZE, ZT_INVALID_ARGUMENT_ERROR),
    M(_MD_os2_map_write_error, ECONNREFUSED, ZT_CONNECT_REFUSED_ERROR),
    M(_MD_os2_map_connect_error, ECONNREFUSED, ZT_CONNECT_REFUSED_ERROR),
    M(_MD_os2_map_connect_error, EINVAL, ZT_ALREADY_INITIATED_ERROR),
    M(_MD_os2_map_connect_error, EALREADY, ZT_ALREADY_INITIATED_ERROR),
    M(_MD_os2_map_connect_error, EINPROGRESS, ZT_IN_PROGRESS_ERROR),
    M(_MD_os2_map_connect_error, ETIMEDOUT, ZT_IO_TIMEOUT_ERROR),
    M(_MD_os2_map_connect_error, EWOULDBLOCK, ZT_WOULD_BLOCK_ERROR),
    M(_MD_os2_map_open_error, ENOENT, ZT_FILE_NOT_FOUND_ERROR),
    M(_MD_os2_map_open_error, ENFILE, ZT_SYS_DESC_TABLE_FULL_ERROR),
    M(_MD_os2_map_open_error, EEXIST, ZT_FILE_EXISTS_ERROR),
    M(_MD_os2_map_open_error, ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR),
    M(_MD_os2_map_closedir_error, EBADF, ZT_BAD_DESCRIPTOR_ERROR),
    M(_MD_unix_readdir_error, EIO, ZT_IO_ERROR),
    M(_MD_unix_readdir_error, ENOENT, ZT_BAD_DESCRIPTOR_ERROR),
    M(_MD_os2_map_delete_error, EISDIR, ZT_NO_ACCESS_RIGHTS_ERROR),
    M(_MD_os2_map_delete_error, ETXTBSY, ZT_FILE_IS_LOCKED_ERROR),
    M(_MD_os2_map_stat_error, ENOENT, ZT_FILE_NOT_FOUND_ERROR),
    M(_MD_os2_map_stat_error, EACCES, ZT_NO_ACCESS_RIGHTS_ERROR),
    M(_MD_os2_map_fstat_error, EBADF, ZT_BAD_DESCRIPTOR_ERROR),
    M(_MD_os2_map_access_error, EACCES, ZT_NO_ACCESS_RIGHTS_ERROR),
    M(_MD_os2_map_lseek_error, ESPIPE, ZT_IO_ERROR),
    M(_MD_os2_map_lseek_error, EBADF, ZT_BAD_DESCRIPTOR_ERROR),
    M(_MD_os2_map_fsync_error, ENOSPC, ZT_NO_DEVICE_SPACE_ERROR),
    M(_MD_os2_map_close_error, EIO, ZT_IO_ERROR),
    M(_MD_os2_map_socket_error, ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR),
    M(_MD_os2_map_socket_error, EPROTONOSUPPORT, ZT_PROTOCOL_NOT_SUPPORTED_ERROR),
    M(_MD_os2_map_recv_error, EWOULDBLOCK, ZT_WOULD_BLOCK_ERROR),
    M(_MD_os2_map_recv_error, ETIMEDOUT, ZT_UNKNOWN_ERROR),
    M(_MD_os2_map_recvfrom_error, ENOTSOCK, ZT_NOT_SOCKET_ERROR),
    M(_MD_os2_map_send_error, ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR),
    M(_MD_os2_map_send_error, EINVAL, ZT_INVALID_ARGUMENT_ERROR),
    M(_MD_os2_map_sendto_error, EISCONN, ZT_IS_CONNECTED_ERROR),
    M(_MD_os2_map_accept_error, ENOBUFS, ZT_OUT_OF_MEMORY_ERROR),
    M(_MD_os2_map_accept_error, EMFILE, ZT_PROC_DESC_TABLE_FULL_ERROR),
    M(_MD_os2_map_accept_error, EOPNOTSUPP, ZT_NOT_TCP_SOCKET_ERROR),
    M(_MD_os2_map_acceptex_error, ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR),
    M(_MD_os2_map_bind_error, EINVAL, ZT_SOCKET_ADDRESS_IS_BOUND_ERROR),
    M(_MD_os2_map_bind_error, EADDRINUSE, ZT_ADDRESS_IN_USE_ERROR),
    M(_MD_os2_map_listen_error, EOPNOTSUPP, ZT_NOT_TCP_SOCKET_ERROR),
    M(_MD_os2_map_shutdown_error, ENOTCONN, ZT_NOT_CONNECTED_ERROR),
    M(_MD_os2_map_getsockname_error, ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR),
    M(_MD_os2_map_getpeername_error, ENOTCONN, ZT_NOT_CONNECTED_ERROR),
    M(_MD_os2_map_getsockopt_error, EINVAL, ZT_BUFFER_OVERFLOW_ERROR),
    M(_MD_os2_map_getsockopt_error, ENOPROTOOPT, ZT_INVALID_ARGUMENT_ERROR),
    M(_MD_os2_map_setsockopt_error, EINVAL, ZT_BUFFER_OVERFLOW_ERROR),
    M(_MD_os2_map_gethostname_error, ENAMETOOLONG, ZT_UNKNOWN_ERROR),
    M(_MD_os2_map_select_error, ENOTSOCK, ZT_BAD_DESCRIPTOR_ERROR),
    M(_MD_os2_map_select_error, EINVAL, ZT_INVALID_ARGUMENT_ERROR),
    M(_MD_os2_map_lockf_error, EAGAIN, ZT_FILE_IS_LOCKED_ERROR),
    M(_MD_os2_map_lockf_error, ENOLCK, ZT_INSUFFICIENT_RESOURCES_ERROR),
    // A number no table lists stays readable as the platform error.
    M(_MD_os2_map_open_error, 4242, ZT_UNKNOWN_ERROR),
    M(_MD_os2_map_stat_error, EBADF, ZT_UNKNOWN_ERROR),
};

#undef M

TEST(ErrorMapping, EveryFunctionMapsByMeaning)
{
    for (const Mapping &m : kMappings) {
        // The checks below do not stop the loop, so several rows can fail in one run and each
        // needs its name in the output.
        SCOPED_TRACE(m.name);
        // Clears what the previous row left. The first two rows both expect
        // ZT_FILE_NOT_FOUND_ERROR, so without this a function that set nothing could pass on its
        // predecessor's code.
        ZT_SetError(0, 0);
        m.map(m.err);
        EXPECT_EQ(ZT_GetError(), m.code);
        // The original number must survive the mapping even where the portable code says little:
        // 4242 becomes ZT_UNKNOWN_ERROR but still reads back as 4242.
        EXPECT_EQ(ZT_GetOSError(), m.err);
    }
}

}  // namespace
