/*
 * Starts real child processes through the process calls and checks what reaches them, how their
 * end is reported and what a failed start leaves behind. A constructor plays the child when an
 * environment variable asks for it, so a test passes its own path, from selfPath, as the program.
 * Results come back as an exit code and as text in redirected files, which the parent reads after
 * ZT_WaitProcess so that the child has finished writing. The tests share process-wide state: the
 * environment, descriptors 1 and 2 and the set of uncollected children. A test that changes these
 * must put them back, or later ones misread them.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zota.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/process.h"

namespace {

// The children these tests start are this same program: with
// ZT_PROCESS_TEST_CHILD in its environment it does that job before the test
// runner starts (the C library hands constructors argc, argv and envp).
//   echo   prints "arg:" lines for its arguments, "env:" lines for its
//          environment and a "cwd:" line to standard output, "err:" to
//          standard error, copies standard input as "in:" lines when
//          ZT_CHILD_STDIN is set, and exits with ZT_CHILD_EXIT.
//   sleep  sleeps for a long time.
__attribute__((constructor)) void runAsChild(int argc, char **argv, char **envp)
{
    // This also runs in the ordinary test process, where the variable is unset and it must return
    // without doing anything.
    const char *mode = getenv("ZT_PROCESS_TEST_CHILD");
    if (!mode)
        return;
    if (strcmp(mode, "sleep") == 0) {
        sleep(60);
        // _exit keeps the child from going on into the test runner and skips exit handlers and
        // static destructors.
        _exit(0);
    }
    // Starts at 1 because argv[0] is the program path, which the expected output leaves out.
    for (int i = 1; i < argc; i++)
        printf("arg:%s\n", argv[i]);
    // Printed in the order received, with no sorting here, so a sorted list in the output shows
    // that the environment was sorted before the child got it.
    for (char **e = envp; *e; e++)
        printf("env:%s\n", *e);
    char cwd[PATH_MAX];
    printf("cwd:%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    if (getenv("ZT_CHILD_STDIN")) {
        char line[256];
        // fgets keeps the newline, so none is added. A line longer than 255 characters would come
        // out in several pieces, each with its own "in:".
        while (fgets(line, sizeof line, stdin))
            printf("in:%s", line);
    }
    fprintf(stderr, "err:%s\n", mode);
    // _exit does not flush stdio, and output to a file is fully buffered, so without this the
    // redirected text would be lost.
    fflush(stdout);
    fflush(stderr);
    const char *code = getenv("ZT_CHILD_EXIT");
    _exit(code ? atoi(code) : 0);
}

// Resolves the running binary through Linux's /proc, so it does not depend on argv[0] or the
// current directory. Returns an empty string on failure.
std::string selfPath()
{
    char path[PATH_MAX];
    // readlink does not terminate its result; the byte held back leaves room for the '\0' stored
    // below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0)
        return "";
    path[n] = '\0';
    return path;
}

// A file that cannot be opened gives an empty string, so a missing output file shows up as a
// failed comparison.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch directory removed with its files at the end of the test.
struct Scratch {
    std::string dir;
    // Every path handed out by file(), whether or not anything was created there; unlinking a
    // missing one has no effect.
    std::vector<std::string> files;
    Scratch()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a string
        // literal.
        char tmpl[] = "/tmp/zt_process_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch()
    {
        // rmdir removes only an empty directory, so the files go first. A file made here without
        // file() would keep the directory alive.
        for (const auto &f : files)
            unlink(f.c_str());
        rmdir(dir.c_str());
    }
    // Registers the path for removal. With null contents nothing is created, which leaves that to
    // the caller's open; otherwise the temporary stream closes at the end of its statement, so the
    // text is on file before a child reads it.
    std::string file(const char *name, const char *contents = nullptr)
    {
        std::string path = dir + "/" + name;
        files.push_back(path);
        if (contents)
            std::ofstream(path) << contents;
        return path;
    }
};

ZTFileDesc *openDesc(const std::string &path, ZTIntn flags)
{
    return ZT_Open(path.c_str(), flags, 0600);
}

// Device and inode together identify the open file itself, so a descriptor that was pointed
// elsewhere is noticed although its number stays the same.
struct StatId {
    dev_t dev;
    ino_t ino;
    bool operator==(const StatId &) const = default;
};
StatId idOf(int fd)
{
    struct stat st {};
    fstat(fd, &st);
    return {st.st_dev, st.st_ino};
}

}  // namespace

TEST(Process, ChildGetsVectorsUnchangedSortedEnvironmentAndRedirectedStdio)
{
    Scratch scratch;
    std::string self = selfPath();
    ZTFileDesc *in = openDesc(scratch.file("in", "hello\nworld\n"), ZT_RDONLY);
    ZTFileDesc *out = openDesc(scratch.file("out"), ZT_WRONLY | ZT_CREATE_FILE | ZT_TRUNCATE);
    ZTFileDesc *err = openDesc(scratch.file("err"), ZT_WRONLY | ZT_CREATE_FILE | ZT_TRUNCATE);
    ASSERT_TRUE(in && out && err);

    ZTProcessAttr *attr = ZT_NewProcessAttr();
    ASSERT_NE(attr, nullptr);
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardInput, in);
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardOutput, out);
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardError, err);

    // Arguments that a command line would have to quote reach the child as
    // they are.
    const char *argv[] = {self.c_str(), "a b", "c\"d", "e\\", "", "$HOME;x", nullptr};
    // Deliberately out of order: B comes before A here, while the expected output below lists A=1
    // first.
    const char *envp[] = {"ZT_PROCESS_TEST_CHILD=echo", "B=2", "A=1", "ZT_CHILD_STDIN=1",
                          "ZT_CHILD_EXIT=7", nullptr};
    StatId stdoutBefore = idOf(1), stderrBefore = idOf(2);
    ZTProcess *child = ZT_CreateProcess(self.c_str(), const_cast<char *const *>(argv),
                                        const_cast<char *const *>(envp), attr);
    ASSERT_NE(child, nullptr) << ZT_GetError() << " " << ZT_GetOSError();
    // The parent's own standard descriptors were never swapped.
    EXPECT_EQ(idOf(1), stdoutBefore);
    EXPECT_EQ(idOf(2), stderrBefore);

    ZTInt32 code = -1;
    ASSERT_EQ(ZT_WaitProcess(child, &code), ZT_SUCCESS);
    EXPECT_EQ(code, 7);

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Compares the whole file, so an extra variable or a split argument fails too. No directory
    // was set, so the child must report the parent's own.
    EXPECT_EQ(readFile(scratch.dir + "/out"),
              "arg:a b\narg:c\"d\narg:e\\\narg:\narg:$HOME;x\n"
              "env:A=1\nenv:B=2\nenv:ZT_CHILD_EXIT=7\nenv:ZT_CHILD_STDIN=1\n"
              "env:ZT_PROCESS_TEST_CHILD=echo\n"
              "cwd:" + std::string(cwd) + "\nin:hello\nin:world\n");
    // A search instead of an exact match, so other text on standard error does not matter.
    EXPECT_NE(readFile(scratch.dir + "/err").find("err:echo\n"), std::string::npos);

    ZT_DestroyProcessAttr(attr);
    ZT_Close(in);
    ZT_Close(out);
    ZT_Close(err);
}

TEST(Process, NullEnvironmentInheritsAndDirectoryApplies)
{
    Scratch scratch;
    std::string self = selfPath();
    ZTFileDesc *out = openDesc(scratch.file("out"), ZT_WRONLY | ZT_CREATE_FILE | ZT_TRUNCATE);
    ASSERT_NE(out, nullptr);
    setenv("ZT_INHERITED_MARK", "yes", 1);
    // Passing a null environment hands down this process's own, so the child's mode has to be set
    // here for the moment of the start.
    setenv("ZT_PROCESS_TEST_CHILD", "echo", 1);

    ZTProcessAttr *attr = ZT_NewProcessAttr();
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardOutput, out);
    ASSERT_EQ(ZT_ProcessAttrSetCurrentDirectory(attr, "/tmp/not-this-one"), ZT_SUCCESS);
    // The second call must replace the first; the first directory does not match the one checked
    // below.
    ASSERT_EQ(ZT_ProcessAttrSetCurrentDirectory(attr, scratch.dir.c_str()), ZT_SUCCESS);

    const char *argv[] = {self.c_str(), nullptr};
    ZTProcess *child = ZT_CreateProcess(self.c_str(), const_cast<char *const *>(argv), nullptr, attr);
    // Undone before the assertion, which returns on failure and would leave the variable set for
    // later children that inherit the environment.
    unsetenv("ZT_PROCESS_TEST_CHILD");
    ASSERT_NE(child, nullptr);
    ZTInt32 code = -1;
    ASSERT_EQ(ZT_WaitProcess(child, &code), ZT_SUCCESS);
    EXPECT_EQ(code, 0);

    std::string text = readFile(scratch.dir + "/out");
    EXPECT_NE(text.find("\nenv:ZT_INHERITED_MARK=yes\n"), std::string::npos) << text;
    char real[PATH_MAX];
    // getcwd reports a path with symbolic links resolved, so the scratch path is resolved as well
    // before comparing.
    ASSERT_NE(realpath(scratch.dir.c_str(), real), nullptr);
    EXPECT_NE(text.find("\ncwd:" + std::string(real) + "\n"), std::string::npos) << text;

    ZT_DestroyProcessAttr(attr);
    ZT_Close(out);
}

TEST(Process, RedirectionToTheOtherStandardDescriptorIsNotMixedUp)
{
    // Child's output to the parent's standard error and its error to the
    // parent's standard output: the two must not both end up on one of them.
    Scratch scratch;
    std::string self = selfPath();
    int parentOut = open(scratch.file("parent-out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int parentErr = open(scratch.file("parent-err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(parentOut, 0);
    ASSERT_GE(parentErr, 0);
    // Text still buffered would otherwise be written after the swap and land in the scratch files.
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    dup2(parentOut, 1);
    dup2(parentErr, 2);

    ZTProcessAttr *attr = ZT_NewProcessAttr();
    // Descriptor 1 is now parent-out and 2 is parent-err, so the child's output belongs in
    // parent-err and its errors in parent-out. Plain dup2(2, 1) followed by dup2(1, 2) would send
    // both to parent-err, because 1 is already overwritten when it is copied.
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardOutput, ZT_GetSpecialFD(ZT_StandardError));
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardError, ZT_GetSpecialFD(ZT_StandardOutput));
    const char *argv[] = {self.c_str(), "swapped", nullptr};
    const char *envp[] = {"ZT_PROCESS_TEST_CHILD=echo", nullptr};
    ZTProcess *child = ZT_CreateProcess(self.c_str(), const_cast<char *const *>(argv),
                                        const_cast<char *const *>(envp), attr);
    ZTInt32 code = -1;
    // The result is kept and asserted only after descriptors 1 and 2 are restored: an early return
    // here would leave the runner's own output going to the scratch files.
    ZTStatus waited = child ? ZT_WaitProcess(child, &code) : ZT_FAILURE;

    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(parentOut);
    close(parentErr);
    ZT_DestroyProcessAttr(attr);

    ASSERT_EQ(waited, ZT_SUCCESS);
    std::string out = readFile(scratch.dir + "/parent-out");
    std::string err = readFile(scratch.dir + "/parent-err");
    // Each stream is checked for its own text and for the absence of the other's, so both ending
    // up in one file cannot pass.
    EXPECT_NE(err.find("arg:swapped\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("err:echo"), std::string::npos) << err;
    EXPECT_NE(out.find("err:echo\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("arg:swapped"), std::string::npos) << out;
}

TEST(Process, ExitStatusOrKillingSignalIsStored)
{
    std::string self = selfPath();
    const char *argv[] = {self.c_str(), nullptr};
    struct {
        const char *mode;
        const char *exit;
        bool kill;
        // A normal exit stores its status as it is, up to 255. Death by a signal stores 128 plus
        // the signal number, so SIGKILL, 9, gives 137.
        ZTInt32 expect;
    } cases[] = {
        {"echo", "0", false, 0},
        {"echo", "3", false, 3},
        {"echo", "255", false, 255},
        {"sleep", "0", true, 128 + SIGKILL},
    };
    for (const auto &c : cases) {
        // Named strings, because envp holds bare pointers into them that must last until the child
        // is started.
        std::string mode = std::string("ZT_PROCESS_TEST_CHILD=") + c.mode;
        std::string exit = std::string("ZT_CHILD_EXIT=") + c.exit;
        const char *envp[] = {mode.c_str(), exit.c_str(), nullptr};
        ZTProcessAttr *attr = ZT_NewProcessAttr();
        // Keep the child's chatter out of the test's output.
        ZTFileDesc *null = openDesc("/dev/null", ZT_WRONLY);
        ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardOutput, null);
        ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardError, null);
        ZTProcess *child = ZT_CreateProcess(self.c_str(), const_cast<char *const *>(argv),
                                            const_cast<char *const *>(envp), attr);
        ASSERT_NE(child, nullptr) << c.mode;
        if (c.kill) {
            // The kill may land before the child reaches its sleep; the stored code is the same
            // either way.
            EXPECT_EQ(ZT_KillProcess(child), ZT_SUCCESS);
            // Killing again before the wait is harmless: the child is not
            // collected yet.
            EXPECT_EQ(ZT_KillProcess(child), ZT_SUCCESS);
        }
        ZTInt32 code = -1;
        ASSERT_EQ(ZT_WaitProcess(child, &code), ZT_SUCCESS) << c.mode;
        EXPECT_EQ(code, c.expect) << c.mode << " " << c.exit;
        ZT_DestroyProcessAttr(attr);
        ZT_Close(null);
    }
}

TEST(Process, StartFailuresAreReportedAndStartNothing)
{
    Scratch scratch;
    std::string self = selfPath();
    // The stream creates the file without execute permission, which is what leads to EACCES.
    std::string plain = scratch.file("not-executable", "#!/bin/sh\n");
    struct {
        const char *what;
        std::string path;
        const char *dir;
        ZTInt32 osError;
    } cases[] = {
        {"missing program", scratch.dir + "/no-such-program", nullptr, ENOENT},
        {"not executable", plain, nullptr, EACCES},
        {"missing directory", self, "/no/such/directory", ENOENT},
    };
    for (const auto &c : cases) {
        const char *argv[] = {c.path.c_str(), nullptr};
        ZTProcessAttr *attr = ZT_NewProcessAttr();
        // A null directory is accepted and means that none is set.
        ASSERT_EQ(ZT_ProcessAttrSetCurrentDirectory(attr, c.dir), ZT_SUCCESS);
        // Clears the error first, so the codes checked below must come from this start.
        ZT_SetError(0, 0);
        EXPECT_EQ(ZT_CreateProcess(c.path.c_str(), const_cast<char *const *>(argv), nullptr, attr),
                  nullptr)
            << c.what;
        EXPECT_EQ(ZT_GetError(), ZT_UNKNOWN_ERROR) << c.what;
        EXPECT_EQ(ZT_GetOSError(), c.osError) << c.what;
        EXPECT_EQ(ZT_CreateProcessDetached(c.path.c_str(), const_cast<char *const *>(argv), nullptr,
                                           attr),
                  ZT_FAILURE)
            << c.what;
        EXPECT_EQ(ZT_GetOSError(), c.osError) << c.what;
        ZT_DestroyProcessAttr(attr);
    }
    // Nothing was started, so there is no child to collect.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // waitpid gives 0 while a child still runs and a pid for one that has ended, so -1 with ECHILD
    // is the proof that none exists. This relies on earlier tests having collected theirs.
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, WaitAndKillFailuresKeepTheRecord)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    // Beyond any pid the kernel hands out: no such process, no such child.
    ZTProcess stranger{0x7fffffff};
    // The record is a local variable and is used again by the wait below, so a failing call must
    // not release it.
    EXPECT_EQ(ZT_KillProcess(&stranger), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_UNKNOWN_ERROR);
    EXPECT_EQ(ZT_GetOSError(), ESRCH);
    ZTInt32 code = 99;
    EXPECT_EQ(ZT_WaitProcess(&stranger, &code), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_UNKNOWN_ERROR);
    EXPECT_EQ(ZT_GetOSError(), ECHILD);
    // A failed wait leaves the caller's code untouched.
    EXPECT_EQ(code, 99);
}

TEST(Process, DetachedChildrenDoNotLingerAsZombies)
{
    std::string self = selfPath();
    const char *argv[] = {self.c_str(), nullptr};
    const char *envp[] = {"ZT_PROCESS_TEST_CHILD=echo", nullptr};
    ZTProcessAttr *attr = ZT_NewProcessAttr();
    ZTFileDesc *null = openDesc("/dev/null", ZT_WRONLY);
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardOutput, null);
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardError, null);
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(ZT_CreateProcessDetached(self.c_str(), const_cast<char *const *>(argv),
                                           const_cast<char *const *>(envp), attr),
                  ZT_SUCCESS);
    }
    ZT_DestroyProcessAttr(attr);
    ZT_Close(null);

    // Later process calls collect the detached children that have ended (an
    // attempt to start a missing program starts nothing itself). Once all
    // five have ended and been collected the process has no child left;
    // uncollected, they would stay zombies for good. The limit is generous:
    // the children need a moment to run.
    const char *missing[] = {"/no/such/program", nullptr};
    bool noChildLeft = false;
    // 1000 rounds with a 10 ms sleep give the children at least ten seconds.
    for (int i = 0; i < 1000 && !noChildLeft; i++) {
        ZT_CreateProcess(missing[0], const_cast<char *const *>(missing), nullptr, nullptr);
        siginfo_t info{};
        // WNOWAIT looks without collecting, so the test cannot reap the zombies itself and hide a
        // failure. While children are running or waiting to be collected the call returns 0.
        noChildLeft = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
        if (!noChildLeft)
            usleep(10000);
    }
    EXPECT_TRUE(noChildLeft);
}

TEST(Process, AttributesKeepOnlyStandardRedirections)
{
    ZTProcessAttr *attr = ZT_NewProcessAttr();
    ASSERT_NE(attr, nullptr);
    ZTFileDesc *fd = ZT_GetSpecialFD(ZT_StandardError);
    ZT_ProcessAttrSetStdioRedirect(attr, ZT_StandardOutput, fd);
    // 3 and -1 lie just outside the standard descriptors. A different descriptor is passed, so
    // storing it in any of the three fields would show.
    ZT_ProcessAttrSetStdioRedirect(attr, static_cast<ZTSpecialFD>(3), ZT_GetSpecialFD(ZT_StandardInput));
    ZT_ProcessAttrSetStdioRedirect(attr, static_cast<ZTSpecialFD>(-1), ZT_GetSpecialFD(ZT_StandardInput));
    EXPECT_EQ(attr->stdinFd, nullptr);
    EXPECT_EQ(attr->stdoutFd, fd);
    EXPECT_EQ(attr->stderrFd, nullptr);
    ZT_SetStdioRedirect(attr, ZT_StandardError, fd);
    EXPECT_EQ(attr->stderrFd, fd);

    ASSERT_EQ(ZT_ProcessAttrSetCurrentDirectory(attr, "/tmp"), ZT_SUCCESS);
    EXPECT_STREQ(attr->currentDirectory, "/tmp");
    // Reset empties the attributes but leaves the object usable, so it still has to be destroyed.
    ZT_ResetProcessAttr(attr);
    EXPECT_EQ(attr->stdoutFd, nullptr);
    EXPECT_EQ(attr->stderrFd, nullptr);
    EXPECT_EQ(attr->currentDirectory, nullptr);
    ZT_DestroyProcessAttr(attr);
}
