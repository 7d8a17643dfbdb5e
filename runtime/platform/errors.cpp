// Mapping of Linux errno values to runtime error codes, one table per
// operation.
//
// Each table lists the conditions an operation can meet and the runtime code
// callers of that operation expect for each; the code for a condition
// depends on the operation (EINVAL means a connect already under way, but a
// socket already bound). A number a table does not list gives
// ZT_UNKNOWN_ERROR, and the number stays readable as the platform error.
#include <errno.h>

#include <cstddef>

#include "platform/io.h"

namespace {

// One row of a table. The rows are written positionally as {errno number, runtime code}, so the
// order of the two fields is part of every table below. The type has to stay a plain literal type,
// because the tables are constexpr and noDuplicates reads them at compile time.
struct ErrMapEntry {
    int err;
    ZTErrorCode code;
};

// A number listed twice would make the second row dead; checked at compile
// time for every table.
template <size_t N>
constexpr bool noDuplicates(const ErrMapEntry (&table)[N])
{
    // Compares each pair of rows once: with three rows, 0 with 1, 0 with 2, then 1 with 2. A table
    // of one row has no pair and passes. Only err is compared, since several numbers may share a
    // code, as ENOENT and ENOTDIR do in the path tables.
    for (size_t i = 0; i < N; i++)
        for (size_t j = i + 1; j < N; j++)
            if (table[i].err == table[j].err)
                return false;
    return true;
}

// Looks err up in one table by linear search and records the result as the runtime's error. The
// table is taken by reference to an array, so its length N comes from the type and no end marker
// is needed; a pointer parameter would lose the length and break the range-for.
template <size_t N>
void setMapped(const ErrMapEntry (&table)[N], ZTInt32 err)
{
    // Stays in force when no row matches. That includes an err of 0, which no table lists.
    ZTErrorCode code = ZT_UNKNOWN_ERROR;
    for (const ErrMapEntry &e : table) {
        if (e.err == err) {
            code = e.code;
            // At most one row can match in a table that passed noDuplicates, so the order of its
            // rows is free and carries no priority.
            break;
        }
    }
    // The raw number is passed on whether or not a row matched. With kRenameMap, EBUSY (16) sets
    // ZT_IO_ERROR with 16, while EXDEV (18), which has no row, sets ZT_UNKNOWN_ERROR with 18.
    ZT_SetError(code, err);
}

// Calls that take or make a path.
constexpr ErrMapEntry kOpendirMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EMFILE, ZT_IO_ERROR},                     {ENFILE, ZT_IO_ERROR},
    {EIO, ZT_IO_ERROR},                        {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},        {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},           {EINVAL, ZT_INVALID_ARGUMENT_ERROR},
    {ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR},
};

// Besides what the system calls report, _ZT_MD_RENAME passes EEXIST itself when its fallback finds
// the target present, so that row serves both routes. EINVAL from renameat2 leads to the fallback
// first and gets here only if the plain rename reports it too.
constexpr ErrMapEntry kRenameMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EIO, ZT_IO_ERROR},
    {EBUSY, ZT_IO_ERROR},                      {EEXIST, ZT_FILE_EXISTS_ERROR},
    {ENOTEMPTY, ZT_FILE_EXISTS_ERROR},         {ETXTBSY, ZT_FILE_IS_LOCKED_ERROR},
    {EINVAL, ZT_INVALID_ARGUMENT_ERROR},       {ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// Running out of descriptors counts as a full descriptor table here, whereas kOpendirMap gives
// ZT_IO_ERROR for the same EMFILE and ENFILE. An existing directory of that name comes back as
// ZT_FILE_EXISTS_ERROR.
constexpr ErrMapEntry kMkdirMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EMFILE, ZT_SYS_DESC_TABLE_FULL_ERROR},    {ENFILE, ZT_SYS_DESC_TABLE_FULL_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EROFS, ZT_NO_ACCESS_RIGHTS_ERROR},        {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EIO, ZT_IO_ERROR},                        {ENOSPC, ZT_NO_DEVICE_SPACE_ERROR},
    {EDQUOT, ZT_NO_DEVICE_SPACE_ERROR},        {EEXIST, ZT_FILE_EXISTS_ERROR},
    {EINVAL, ZT_INVALID_ARGUMENT_ERROR},       {ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// ENOTEMPTY has no row, so removing a directory that still has entries gives ZT_UNKNOWN_ERROR with
// ENOTEMPTY as the platform error. kRenameMap, in contrast, turns the same number into
// ZT_FILE_EXISTS_ERROR.
constexpr ErrMapEntry kRmdirMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EROFS, ZT_NO_ACCESS_RIGHTS_ERROR},        {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EIO, ZT_IO_ERROR},                        {EBUSY, ZT_IO_ERROR},
    {EINVAL, ZT_INVALID_ARGUMENT_ERROR},       {ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// _ZT_MD_PIPE reports through this table as well, so EMFILE and ENFILE must keep a meaning that
// fits both opening a file and making a pipe. EISDIR, which Linux gives for opening a directory
// for writing, counts as missing access rights. EINTR needs no row because _ZT_MD_OPEN retries on
// it.
constexpr ErrMapEntry kOpenMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EMFILE, ZT_SYS_DESC_TABLE_FULL_ERROR},    {ENFILE, ZT_SYS_DESC_TABLE_FULL_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EROFS, ZT_NO_ACCESS_RIGHTS_ERROR},        {EISDIR, ZT_NO_ACCESS_RIGHTS_ERROR},
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EIO, ZT_IO_ERROR},
    {ENXIO, ZT_IO_ERROR},                      {EBUSY, ZT_IO_ERROR},
    {ENOSPC, ZT_NO_DEVICE_SPACE_ERROR},        {EDQUOT, ZT_NO_DEVICE_SPACE_ERROR},
    {EEXIST, ZT_FILE_EXISTS_ERROR},            {ETXTBSY, ZT_FILE_IS_LOCKED_ERROR},
    {EINVAL, ZT_INVALID_ARGUMENT_ERROR},       {ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// EBUSY means a locked file here, but an I/O error in kRmdirMap and kRenameMap. Linux answers
// unlink on a directory with EISDIR, which becomes ZT_NO_ACCESS_RIGHTS_ERROR.
constexpr ErrMapEntry kDeleteMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EROFS, ZT_NO_ACCESS_RIGHTS_ERROR},        {EISDIR, ZT_NO_ACCESS_RIGHTS_ERROR},
    {ETXTBSY, ZT_FILE_IS_LOCKED_ERROR},        {EBUSY, ZT_FILE_IS_LOCKED_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// Used for lookups by path; an open file goes through kFstatMap. Other failures, such as ELOOP for
// a chain of symbolic links, come out as ZT_UNKNOWN_ERROR with their number.
constexpr ErrMapEntry kStatMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},
    {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},
};

// _ZT_MD_ACCESS consults this for the read and write checks only. A failed ZT_ACCESS_EXISTS test
// returns -1 without setting an error, so callers of that test must not read one.
constexpr ErrMapEntry kAccessMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},  {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR}, {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EROFS, ZT_NO_ACCESS_RIGHTS_ERROR},
};

// Directory streams.
constexpr ErrMapEntry kClosedirMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
};

// The end of a directory does not come through here: _ZT_MD_READ_DIR clears errno before readdir
// and turns a null result with errno still 0 into ZT_NO_MORE_FILES_ERROR. ENOENT is a bad
// descriptor rather than a missing file, because the stream is already open and no path is looked
// up.
constexpr ErrMapEntry kReaddirMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},          {ENOENT, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EIO, ZT_IO_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// Calls on an open file.
constexpr ErrMapEntry kReadMap[] = {
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},          {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EIO, ZT_IO_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},           {ECONNRESET, ZT_CONNECT_RESET_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// Joins path, descriptor and socket conditions in one table, so a single number such as ENOENT or
// ENOTSOCK can come from either side of the transfer.
constexpr ErrMapEntry kTransmitfileMap[] = {
    {ENOENT, ZT_FILE_NOT_FOUND_ERROR},         {ENOTDIR, ZT_FILE_NOT_FOUND_ERROR},
    {EMFILE, ZT_SYS_DESC_TABLE_FULL_ERROR},    {ENFILE, ZT_SYS_DESC_TABLE_FULL_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},          {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EIO, ZT_IO_ERROR},
    {ETXTBSY, ZT_FILE_IS_LOCKED_ERROR},        {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
    {ENAMETOOLONG, ZT_NAME_TOO_LONG_ERROR},    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// Holds both file conditions (EROFS, ENOSPC, EDQUOT) and socket ones (EISCONN, ECONNREFUSED,
// ECONNRESET). EINTR does not arrive from _ZT_MD_WRITE, which repeats the call.
constexpr ErrMapEntry kWriteMap[] = {
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},        {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EROFS, ZT_NO_ACCESS_RIGHTS_ERROR},         {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOSPC, ZT_NO_DEVICE_SPACE_ERROR},         {EDQUOT, ZT_NO_DEVICE_SPACE_ERROR},
    {EIO, ZT_IO_ERROR},                         {EINVAL, ZT_INVALID_ARGUMENT_ERROR},
    {EMSGSIZE, ZT_INVALID_ARGUMENT_ERROR},      {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EISCONN, ZT_IS_CONNECTED_ERROR},           {ECONNREFUSED, ZT_CONNECT_REFUSED_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},            {ECONNRESET, ZT_CONNECT_RESET_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// ESPIPE is a seek on a pipe or socket. A position too large for the 32-bit _ZT_MD_LSEEK is not
// looked up here; that function sets ZT_FILE_TOO_BIG_ERROR directly.
constexpr ErrMapEntry kLseekMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ESPIPE, ZT_IO_ERROR},
};

// Used for open descriptors, so EBADF takes the place of the path conditions in kStatMap.
constexpr ErrMapEntry kFstatMap[] = {
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EIO, ZT_IO_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// EINVAL and EROFS have no rows because _ZT_MD_FSYNC treats both as success before it maps
// anything.
constexpr ErrMapEntry kFsyncMap[] = {
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},          {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {ENOSPC, ZT_NO_DEVICE_SPACE_ERROR},        {EDQUOT, ZT_NO_DEVICE_SPACE_ERROR},
};

// _MD_CloseFile counts EINTR as a finished close, so that number does not reach this table from
// there.
constexpr ErrMapEntry kCloseMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {EIO, ZT_IO_ERROR},
};

// A whole-file lock: EACCES and EAGAIN are the lock's holder refusing it.
constexpr ErrMapEntry kLockfMap[] = {
    {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},        {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR}, {ENOLCK, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EACCES, ZT_FILE_IS_LOCKED_ERROR},         {EAGAIN, ZT_FILE_IS_LOCKED_ERROR},
    {EDEADLK, ZT_FILE_IS_LOCKED_ERROR},        {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// Sockets.
constexpr ErrMapEntry kSocketMap[] = {
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EPROTONOSUPPORT, ZT_PROTOCOL_NOT_SUPPORTED_ERROR},
};

// Keeps three states of a non-blocking connect apart: EINPROGRESS is an attempt just started,
// EALREADY one still running, and EISCONN one already completed. Merging their codes would leave a
// caller unable to tell whether to wait or go on.
constexpr ErrMapEntry kConnectMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},           {EAGAIN, ZT_WOULD_BLOCK_ERROR},
    {EINVAL, ZT_ALREADY_INITIATED_ERROR},       {EALREADY, ZT_ALREADY_INITIATED_ERROR},
    {EINPROGRESS, ZT_IN_PROGRESS_ERROR},        {EAFNOSUPPORT, ZT_ADDRESS_NOT_SUPPORTED_ERROR},
    {EADDRINUSE, ZT_ADDRESS_IN_USE_ERROR},      {EADDRNOTAVAIL, ZT_ADDRESS_NOT_AVAILABLE_ERROR},
    {ENETUNREACH, ZT_NETWORK_UNREACHABLE_ERROR}, {EISCONN, ZT_IS_CONNECTED_ERROR},
    {ETIMEDOUT, ZT_IO_TIMEOUT_ERROR},           {ECONNREFUSED, ZT_CONNECT_REFUSED_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

// Shared by the recv and recvfrom functions, so a change to a row changes both.
constexpr ErrMapEntry kRecvMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {EAGAIN, ZT_WOULD_BLOCK_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
    {ECONNRESET, ZT_CONNECT_RESET_ERROR},
};

// Shared by send and sendto. Unlike kWriteMap it lists EAGAIN, as a socket that would block.
constexpr ErrMapEntry kSendMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},           {EAGAIN, ZT_WOULD_BLOCK_ERROR},
    {EINVAL, ZT_INVALID_ARGUMENT_ERROR},        {EMSGSIZE, ZT_INVALID_ARGUMENT_ERROR},
    {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR}, {EISCONN, ZT_IS_CONNECTED_ERROR},
    {ECONNREFUSED, ZT_CONNECT_REFUSED_ERROR},   {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
    {ECONNRESET, ZT_CONNECT_RESET_ERROR},
};

// Two codes differ from the other tables: EMFILE is the process's descriptor table being full,
// where kOpenMap reports the system's, and ENOBUFS is ZT_OUT_OF_MEMORY_ERROR instead of
// ZT_INSUFFICIENT_RESOURCES_ERROR.
constexpr ErrMapEntry kAcceptMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},         {EAGAIN, ZT_WOULD_BLOCK_ERROR},
    {EMFILE, ZT_PROC_DESC_TABLE_FULL_ERROR},  {EOPNOTSUPP, ZT_NOT_TCP_SOCKET_ERROR},
    {ENOBUFS, ZT_OUT_OF_MEMORY_ERROR},        {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

constexpr ErrMapEntry kAcceptexMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EFAULT, ZT_ACCESS_FAULT_ERROR},
};

// EADDRINUSE concerns the address, held by another socket; EINVAL concerns this socket, which has
// an address already.
constexpr ErrMapEntry kBindMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},          {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EINVAL, ZT_SOCKET_ADDRESS_IS_BOUND_ERROR}, {EADDRINUSE, ZT_ADDRESS_IN_USE_ERROR},
    {EADDRNOTAVAIL, ZT_ADDRESS_NOT_AVAILABLE_ERROR}, {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

constexpr ErrMapEntry kListenMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {EOPNOTSUPP, ZT_NOT_TCP_SOCKET_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

constexpr ErrMapEntry kShutdownMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOTCONN, ZT_NOT_CONNECTED_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

constexpr ErrMapEntry kGetsocknameMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

// Adds ENOTCONN to the rows of kGetsocknameMap, since only the peer's address depends on a
// connection.
constexpr ErrMapEntry kGetpeernameMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {ENOBUFS, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {ENOTCONN, ZT_NOT_CONNECTED_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

// getsockopt and setsockopt share their table.
constexpr ErrMapEntry kSockoptMap[] = {
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
    {EINVAL, ZT_BUFFER_OVERFLOW_ERROR},
    {ENOPROTOOPT, ZT_INVALID_ARGUMENT_ERROR},
    {ENOTSOCK, ZT_NOT_SOCKET_ERROR},
};

// The readiness wait: a number that is not a socket is a bad descriptor here.
constexpr ErrMapEntry kSelectMap[] = {
    {EINVAL, ZT_INVALID_ARGUMENT_ERROR},
    {ENOTSOCK, ZT_BAD_DESCRIPTOR_ERROR},
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},
};

// mmap and munmap, which have no table of the exported family.
constexpr ErrMapEntry kMmapMap[] = {
    {EACCES, ZT_NO_ACCESS_RIGHTS_ERROR},       {EPERM, ZT_NO_ACCESS_RIGHTS_ERROR},
    {EBADF, ZT_BAD_DESCRIPTOR_ERROR},          {EINVAL, ZT_INVALID_ARGUMENT_ERROR},
    {ENODEV, ZT_INVALID_ARGUMENT_ERROR},       {ENOMEM, ZT_INSUFFICIENT_RESOURCES_ERROR},
    {EAGAIN, ZT_FILE_IS_LOCKED_ERROR},         {ETXTBSY, ZT_FILE_IS_LOCKED_ERROR},
    {EOVERFLOW, ZT_FILE_TOO_BIG_ERROR},        {EFBIG, ZT_FILE_TOO_BIG_ERROR},
    {ENOSPC, ZT_NO_DEVICE_SPACE_ERROR},
};

// #t turns the table's name into text that joins the literal after it, so a repeat in kReadMap
// stops the build with "kReadMap lists a number twice". A table is checked only through a line of
// its own here, so a new table needs one.
#define ZT_CHECK_TABLE(t) static_assert(noDuplicates(t), #t " lists a number twice")
ZT_CHECK_TABLE(kOpendirMap);
ZT_CHECK_TABLE(kRenameMap);
ZT_CHECK_TABLE(kMkdirMap);
ZT_CHECK_TABLE(kRmdirMap);
ZT_CHECK_TABLE(kOpenMap);
ZT_CHECK_TABLE(kDeleteMap);
ZT_CHECK_TABLE(kStatMap);
ZT_CHECK_TABLE(kAccessMap);
ZT_CHECK_TABLE(kReaddirMap);
ZT_CHECK_TABLE(kReadMap);
ZT_CHECK_TABLE(kTransmitfileMap);
ZT_CHECK_TABLE(kWriteMap);
ZT_CHECK_TABLE(kFstatMap);
ZT_CHECK_TABLE(kFsyncMap);
ZT_CHECK_TABLE(kLockfMap);
// Linux gives EWOULDBLOCK the same number as EAGAIN (11), so adding a row for it beside EAGAIN
// would fail this check.
ZT_CHECK_TABLE(kConnectMap);
ZT_CHECK_TABLE(kSendMap);
ZT_CHECK_TABLE(kAcceptMap);
ZT_CHECK_TABLE(kBindMap);
// _MD_CreateFileMap sends failures of fstat and ftruncate through this table too, so a row added
// for those calls must not repeat a number listed for mmap.
ZT_CHECK_TABLE(kMmapMap);
#undef ZT_CHECK_TABLE

}  // namespace

// Defines one function per operation, bound to its table at compile time. The functions stand
// outside the unnamed namespace so that other files can link to them, while the tables stay
// private to this one.
#define ZT_MAPPING_FUNCTION(name, table) \
    void name(ZTInt32 err) { setMapped(table, err); }

// Each function takes the number as an argument and does not read errno itself. A caller can
// therefore save errno and make further calls before mapping, as _ZT_MD_RENAME does.
ZT_MAPPING_FUNCTION(_MD_os2_map_opendir_error, kOpendirMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_rename_error, kRenameMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_mkdir_error, kMkdirMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_rmdir_error, kRmdirMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_read_error, kReadMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_transmitfile_error, kTransmitfileMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_write_error, kWriteMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_connect_error, kConnectMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_open_error, kOpenMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_closedir_error, kClosedirMap)
ZT_MAPPING_FUNCTION(_MD_unix_readdir_error, kReaddirMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_delete_error, kDeleteMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_stat_error, kStatMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_fstat_error, kFstatMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_access_error, kAccessMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_lseek_error, kLseekMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_fsync_error, kFsyncMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_close_error, kCloseMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_socket_error, kSocketMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_recv_error, kRecvMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_recvfrom_error, kRecvMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_send_error, kSendMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_sendto_error, kSendMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_accept_error, kAcceptMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_acceptex_error, kAcceptexMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_bind_error, kBindMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_listen_error, kListenMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_shutdown_error, kShutdownMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_getsockname_error, kGetsocknameMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_getpeername_error, kGetpeernameMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_getsockopt_error, kSockoptMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_setsockopt_error, kSockoptMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_select_error, kSelectMap)
ZT_MAPPING_FUNCTION(_MD_os2_map_lockf_error, kLockfMap)
ZT_MAPPING_FUNCTION(_ZT_MD_MapMmapError, kMmapMap)

#undef ZT_MAPPING_FUNCTION

// Every host-name failure is unknown; the number tells the rest.
void _MD_os2_map_gethostname_error(ZTInt32 err) { ZT_SetError(ZT_UNKNOWN_ERROR, err); }
