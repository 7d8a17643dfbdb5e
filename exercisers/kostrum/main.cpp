// Large files: 64-bit seek, available-byte counts, sizes and file
// information on a file that may pass the 32-bit range. The file is made
// sparse by seeking to near its end and writing one block there, then every
// byte is rewritten and the positions and counts are checked again.
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

// Drives one file through a fixed series of steps, each of which must succeed before the next
// runs. The option loop sets the name, size and verbosity, any existing file of that name is
// removed, and a pattern block is allocated for the writes. The steps share the open descriptor,
// the block and the name through file-level variables, so the failure path can close, delete and
// free from any point. A step's error state is cleared beforehand and read first on failure, which
// ties a reported error to that step.
static const char kSource[] = "kostrum";
// One "megabyte" here is 1,000,000 bytes, and the file size is a whole number of these blocks. The
// rewrite loop therefore ends exactly at the file size, with no partial block.
static const ZTInt32 kBlockSize = 1000000;
// Above this size the 32-bit file information cannot describe the file.
static const ZTInt64 kLargest32 = 2147483647;

static ZTFileDesc *output;
// Ranges from 0 to 2: 1 prints the steps, 2 adds file details and turns a failed step into an
// abort.
static int verbosity;
static const char *fileName;
static ZTInt64 fileSize;
static char *block;
// NULL whenever no file is open; the failure path relies on this to decide whether to close.
static ZTFileDesc *file;

// The line number comes from the caller, so a message points at the step that issued it.
static void announce(int level, int line, const char *text)
{
    if (verbosity >= level)
        ZT_fprintf(output, "[%s : %d]: %s\n", kSource, line, text);
}

// A step announcement; the runtime's error state is cleared first so that a
// failure label shows only what the step itself reported.
#define STEP(_text)                         \
    do {                                    \
        ZT_SetError(0, 0);                  \
        announce(1, __LINE__, (_text));     \
    } while (0)

static void usage(void)
{
    ZT_fprintf(output, "Kostrum test usage:\n");
    ZT_fprintf(output, ">kostrum [-G] [-d] [-v[*v]] [-s <n>] <filename>\n");
    ZT_fprintf(output, "\td\tdebug mode (equivalent to -vvv)\t(false)\n");
    ZT_fprintf(output, "\tv\tAdditional levels of output\t(none)\n");
    ZT_fprintf(output, "\tk\tKeep data file after exit\t(false)\n");
    ZT_fprintf(output, "\ts <n>\tFile size in megabytes\t\t(1 megabyte)\n");
    ZT_fprintf(output, "\t<filename>\tName of test file\t(none)\n");
}

static const char *typeName(ZTFileType type)
{
    switch (type) {
    case ZT_FILE_FILE:
        return "FILE";
    case ZT_FILE_DIRECTORY:
        return "DIRECTORY";
    case ZT_FILE_OTHER:
        return "OTHER";
    }
    return "?";
}

// The buffer must hold at least 40 bytes, the limit passed to the formatter.
static void formatGMT(ZTTime when, char *buf)
{
    ZTExplodedTime et;
    ZT_ExplodeTime(when, ZT_GMTParameters, &et);
    ZT_FormatTime(buf, 40, "%c GMT", &et);
}

static void printInfo(int line, const ZTFileInfo64 *info)
{
    if (verbosity < 2)
        return;
    char created[40];
    char modified[40];
    formatGMT(info->creationTime, created);
    formatGMT(info->modifyTime, modified);
    ZT_fprintf(output, "[%s : %d]: File info for %s\n", kSource, line, fileName);
    ZT_fprintf(output, "    type: %s, size: %llu bytes,\n", typeName(info->type),
               (unsigned long long)info->size);
    ZT_fprintf(output, "    creation: %s,\n    modify: %s\n", created, modified);
}

// Removes a file left by an earlier run (or by a failed step). False when an
// existing file cannot be deleted.
static ZTBool cleanUp(void)
{
    announce(2, __LINE__, "Checking for existing file");
    // A missing file is the normal case and passes silently. Any other access error is only
    // announced and still returns true, leaving it to the later open to fail.
    if (ZT_Access(fileName, ZT_ACCESS_WRITE_OK) == ZT_SUCCESS) {
        announce(2, __LINE__, "Deleting existing file");
        if (ZT_Delete(fileName) != ZT_SUCCESS) {
            announce(2, __LINE__, "Cannot delete big file");
            return ZT_FALSE;
        }
    } else if (ZT_GetError() != ZT_FILE_NOT_FOUND_ERROR) {
        announce(2, __LINE__, "Cannot access big file");
    }
    return ZT_TRUE;
}

// Reports a failed step with its label and the runtime's error, if the step
// left one, then removes the file. Debug runs stop here with an abort.
static int fail(const char *label)
{
    // The error state is read before the close and delete below, since those calls may replace it.
    if (ZT_GetError() != 0)
        ZL_FPrintError(output, label);
    else
        ZT_fprintf(output, "%s", label);
    // The file is closed before it is deleted, and the pointer is cleared so that nothing can use
    // the closed descriptor.
    if (file != NULL) {
        file->methods->close(file);
        file = NULL;
    }
    cleanUp();
    // The abort comes after the file is removed, so even a debug run tries not to leave a large
    // file behind.
    if (verbosity >= 2)
        ZT_Abort();
    ZT_Free(block);
    return 1;
}

static ZTBool expectAvailable(ZTInt64 expected)
{
    // Available bytes are those between the current position and the end: zero at the end, the
    // full size at the start. Any other result counts as a failed step.
    return file->methods->available64(file) == expected;
}

static ZTBool closeFile(void)
{
    ZTStatus rv = file->methods->close(file);
    // Cleared even when the close fails, because the caller then goes to the failure path, which
    // would otherwise close the same descriptor again.
    file = NULL;
    return rv == ZT_SUCCESS;
}

static int runTest(void)
{
    ZTFileInfo64 info;
    ZTFileInfo smallInfo;

    STEP("Creating big file");
    file = ZT_Open(fileName, ZT_CREATE_FILE | ZT_WRONLY, 0666);
    if (file == NULL)
        return fail("ZT_Open()");

    STEP("Testing available space in empty file");
    if (!expectAvailable(0))
        return fail("empty available64()");

    STEP("Creating sparce big file by seeking to end");
    // The seek stops one block short of the target size, so the single write that follows ends
    // exactly there. With 3000 megabytes it goes to 2,999,000,000 and the write brings the size to
    // 3,000,000,000.
    if (file->methods->seek64(file, fileSize - kBlockSize, ZT_SEEK_SET) != fileSize - kBlockSize)
        return fail("seek");

    STEP("Writing block at end of sparce file");
    if (file->methods->write(file, block, kBlockSize) != kBlockSize)
        return fail("write");

    STEP("Testing available space at end of sparce file");
    if (!expectAvailable(0))
        return fail("eof available64()");

    STEP("Getting big info on sparce big file");
    if (file->methods->fileInfo64(file, &info) == ZT_FAILURE)
        return fail("fileInfo64()");
    printInfo(__LINE__, &info);

    STEP("Getting small info on sparce big file");
    ZTStatus small = file->methods->fileInfo(file, &smallInfo);
    // The 32-bit call must fail above the limit and succeed up to it. A size of 2147 megabytes is
    // 2,147,000,000 and fits; 2148 gives 2,148,000,000 and has to be refused.
    if (fileSize > kLargest32 && small != ZT_FAILURE) {
        announce(1, __LINE__, "Should have failed and didn't");
        return fail("fileInfo()");
    }
    if (fileSize <= kLargest32 && small != ZT_SUCCESS) {
        announce(1, __LINE__, "Should have succeeded and didn't");
        return fail("fileInfo()");
    }

    STEP("Rewinding big file");
    if (file->methods->seek64(file, 0, ZT_SEEK_SET) != 0)
        return fail("rewind seek64()");

    STEP("Establishing available space in rewound file");
    if (!expectAvailable(fileSize))
        return fail("bof available64()");

    STEP("Closing big file");
    if (!closeFile())
        return fail("close()");

    STEP("Reopening big file");
    // Opened without the create flag, so the file must have survived the close. The position
    // starts at 0, which the availability check and the rewrite both depend on.
    file = ZT_Open(fileName, ZT_RDWR, 0666);
    if (file == NULL)
        return fail("open failed");

    STEP("Checking available data in reopened file");
    if (!expectAvailable(fileSize))
        return fail("reopened available64()");

    STEP("Rewriting every byte of big file data");
    // The counter only decides how many blocks are written; the descriptor's own position moves
    // forward with each write.
    for (ZTInt64 position = 0; position < fileSize; position += kBlockSize) {
        if (file->methods->write(file, block, kBlockSize) != kBlockSize)
            return fail("write");
    }

    STEP("Checking position at eof");
    // A zero seek from the current position moves nothing and returns where the writes ended.
    if (file->methods->seek64(file, 0, ZT_SEEK_CUR) != fileSize)
        return fail("file size error");

    STEP("Testing available space at eof");
    if (!expectAvailable(0))
        return fail("eof available64()");

    STEP("Rewinding full file");
    if (file->methods->seek64(file, 0, ZT_SEEK_SET) != 0)
        return fail("bof seek64()");

    STEP("Testing available space in rewound file");
    if (!expectAvailable(fileSize))
        return fail("bof available64()");

    STEP("Seeking to end of big file");
    if (file->methods->seek64(file, 0, ZT_SEEK_END) != fileSize)
        return fail("eof seek64()");

    STEP("Getting info on big file while it's open");
    if (file->methods->fileInfo64(file, &info) == ZT_FAILURE)
        return fail("fileInfo64()");
    printInfo(__LINE__, &info);

    STEP("Closing big file");
    if (!closeFile())
        return fail("close()");

    STEP("Getting info on big file after it's closed");
    // This query goes by name, as the descriptor is already closed.
    if (ZT_GetFileInfo64(fileName, &info) != ZT_SUCCESS)
        return fail("fileInfo64()");
    printInfo(__LINE__, &info);

    STEP("Deleting big file");
    if (ZT_Delete(fileName) != ZT_SUCCESS)
        return fail("ZT_Delete()");

    // On success the block is freed here, and on failure by the failure path, so the caller must
    // not free it again.
    ZT_Free(block);
    return 0;
}

int main(int argc, char **argv)
{
    output = ZT_GetSpecialFD(ZT_StandardError);
    int megabytes = 1;

    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dtvhs:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 0:
            fileName = opt->value;
            break;
        case 'd':
            verbosity = 2;
            break;
        // Capped at 2, so further -v options change nothing.
        case 'v':
            if (verbosity < 2)
                verbosity++;
            break;
        case 's':
            if (opt->value != NULL)
                megabytes = atoi(opt->value);
            // Zero, which atoi also returns for text that is not a number, falls back to one
            // megabyte.
            if (megabytes == 0)
                megabytes = 1;
            break;
        case 't':
        case 'h':
        default:
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
    }
    // The default name is accepted only with the default size; any other size needs a file named
    // explicitly. A file already present under the chosen name is deleted before the run.
    if (fileName == NULL) {
        if (megabytes != 1) {
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
        fileName = "kostrum.dat";
    }
    // The cast comes before the multiplication, since 3000 * 1,000,000 would overflow a 32-bit
    // int.
    fileSize = (ZTInt64)megabytes * kBlockSize;

    // Exit status 2 means bad usage or an old file that could not be deleted, 1 a failed step, and
    // 0 success.
    int result = 2;
    if (cleanUp()) {
        result = 0;
        block = (char *)ZT_Malloc((ZTUint32)kBlockSize);
        CHECK(NULL != block);
        // Fills the block with a repeating 0 to 255 pattern, so byte 257 holds 1. The steps check
        // counts and positions and never read this data back.
        for (ZTInt32 i = 0; i < kBlockSize; i++)
            block[i] = (char)(i % 256);
        result = runTest();
    }
    ZL_DestroyOptState(opt);
    return result;
}
