/*
 * Checks the library map, the linked list of reference-counted ZTLibrary records that starts at
 * _zt_loadmap, through the public load, find, symbol and unload calls. Loads, finds and successful
 * FindSymbolAndLibrary searches each add a reference, so the tests pair them with ZT_UnloadLibrary
 * calls. The map is shared by the whole process, which is why many tests end by expecting one
 * entry, the program's own record. Two small fixture libraries, a and b, and tables of static
 * symbols supply the things to load. The last test drives the same calls from several threads and
 * then checks that no count was lost.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <string>

#include "linking/linker.h"

// C linkage keeps the name unmangled and default visibility lets it be exported, so the program
// record can find it by its plain string in FindSymbolAndLibrarySearchesNewestFirst.
extern "C" __attribute__((visibility("default"))) int linker_test_program_symbol;
int linker_test_program_symbol;

namespace {

// ZT_LINKFIX_DIR must be defined by the build as a string. The two paths below are built from kDir
// during static initialisation, which runs in order of declaration within a file, so kDir has to
// stay first.
const std::string kDir = ZT_LINKFIX_DIR;
const std::string kPathA = kDir + "/liblinkfix_a.so";
const std::string kPathB = kDir + "/liblinkfix_b.so";

using IntFn = int (*)(void);

// Symbol lookups return void *, which has to be cast before it can be called. A null address stays
// null, so a failed lookup must be caught before the call.
IntFn intFn(void *address) { return reinterpret_cast<IntFn>(address); }

// Walks the list without taking the linker monitor, so call it only while no other thread is
// loading or unloading. An empty map gives 0.
int mapEntries()
{
    int n = 0;
    for (ZTLibrary *lib = _zt_loadmap; lib; lib = lib->next)
        n++;
    return n;
}

// Turns a null error string into "", because building a std::string from a null pointer is
// undefined. The result serves both as failure output and as a value to compare.
std::string errorText()
{
    const char *s = ZT_GetErrorString();
    return s ? s : "";
}

}  // namespace

// Expects a program record that nobody else has referenced yet: its count is 1 and it is the head
// of the list as well as its only entry.
TEST(Linker, InitialisationMapsTheProgram)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ASSERT_NE(_zt_exeRecord, nullptr);
    EXPECT_STREQ(_zt_exeRecord->name, "Executable");
    EXPECT_EQ(_zt_exeRecord->refCount, 1);
    EXPECT_EQ(_zt_loadmap, _zt_exeRecord);
    EXPECT_EQ(mapEntries(), 1);
}

TEST(Linker, LoadsMatchByBaseNameAndCountReferences)
{
    ZTLibrary *lib = ZT_LoadLibrary(kPathA.c_str());
    ASSERT_NE(lib, nullptr) << errorText();
    EXPECT_EQ(lib->refCount, 1);
    EXPECT_EQ(_zt_loadmap, lib);

    // Both calls return the existing record and add a reference, taking the count from 1 to 2 to
    // 3. Only the part after the last slash is compared, so /elsewhere need not exist.
    EXPECT_EQ(ZT_LoadLibrary("liblinkfix_a.so"), lib);
    EXPECT_EQ(ZT_FindLibrary("/elsewhere/liblinkfix_a.so"), lib);
    EXPECT_EQ(lib->refCount, 3);

    // Matching is case-sensitive, backslashes are part of the name, and a
    // miss leaves the error state alone.
    ZT_SetError(ZT_IO_ERROR, 7);
    EXPECT_EQ(ZT_FindLibrary("LIBLINKFIX_A.SO"), nullptr);
    EXPECT_EQ(ZT_FindLibrary("x\\liblinkfix_a.so"), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_IO_ERROR);
    EXPECT_EQ(lib->refCount, 3);

    void *id = ZT_FindSymbol(lib, "linkfix_id");
    ASSERT_NE(id, nullptr);
    // Each fixture's linkfix_id returns its own letter, which shows whose code was reached;
    // library b answers 'b'.
    EXPECT_EQ(intFn(id)(), 'a');

    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(lib->refCount, 1);
    // The third release matches the third reference and ends the record. From here on lib dangles,
    // so the test asks by name instead of reading its count.
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(ZT_FindLibrary("liblinkfix_a.so"), nullptr);
    EXPECT_EQ(mapEntries(), 1);
}

// Uses a counter kept in the library's own data: two calls give 1 and 2. If the unload only
// dropped the record and left the library mapped, the call after the reload would give 3 rather
// than 1.
TEST(Linker, LastUnloadReallyUnmapsTheLibrary)
{
    ZTLibrary *lib = ZT_LoadLibrary(kPathA.c_str());
    ASSERT_NE(lib, nullptr) << errorText();
    IntFn bump = intFn(ZT_FindSymbol(lib, "linkfix_only_a"));
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(bump(), 2);
    ASSERT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);

    // A fresh load starts the library's data over.
    lib = ZT_LoadLibrary(kPathA.c_str());
    ASSERT_NE(lib, nullptr);
    // The earlier pointer led into the unmapped library, so the symbol must be looked up again
    // before it is called.
    bump = intFn(ZT_FindSymbol(lib, "linkfix_only_a"));
    EXPECT_EQ(bump(), 1);
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
}

// Covers a failed load and a failed symbol lookup. The text is "error " followed by the platform
// number, so ENOENT, which is 2 on Linux, reads "error 2". A failed load must also leave no record
// behind.
TEST(Linker, FailuresSetCodePlatformNumberAndText)
{
    ZTLibrary *missing = ZT_LoadLibrary((kDir + "/libnot_there.so").c_str());
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_LOAD_LIBRARY_ERROR);
    EXPECT_NE(ZT_GetOSError(), 0);  // the loader's open failed: ENOENT
    EXPECT_EQ(errorText(), "error " + std::to_string(ZT_GetOSError()));
    EXPECT_EQ(mapEntries(), 1);

    ZTLibrary *lib = ZT_LoadLibrary(kPathA.c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ZT_FindSymbol(lib, "linkfix_only_b"), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_FIND_SYMBOL_ERROR);
    EXPECT_EQ(errorText(), "error " + std::to_string(ZT_GetOSError()));
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
}

// The records live on the stack and were never loaded, so the unload must neither free them nor
// change them.
TEST(Linker, UnloadRejectsRecordsThatHoldNoReference)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    char name[] = "stray";
    ZTLibrary unreferenced{name, nullptr, 0, nullptr, nullptr};
    ZTLibrary negative{name, nullptr, -1, nullptr, nullptr};
    // Referenced but not in the map: unlinking fails after the count drops.
    ZTLibrary unmapped{name, nullptr, 1, nullptr, nullptr};
    struct {
        const char *what;
        ZTLibrary *lib;
    } cases[] = {{"null", nullptr},
                 {"count 0", &unreferenced},
                 {"count -1", &negative},
                 {"not in the map", &unmapped}};
    for (const auto &c : cases) {
        // Saved before the call, to be compared with the count afterwards. The null case has no
        // record to read, so 0 merely fills the variable.
        ZTInt32 count = c.lib ? c.lib->refCount : 0;
        // Clears both error values first, so that what is read below was set by this unload and
        // not by the case before it.
        ZT_SetError(0, 0);
        EXPECT_EQ(ZT_UnloadLibrary(c.lib), ZT_FAILURE) << c.what;
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR) << c.what;
        EXPECT_EQ(ZT_GetOSError(), 0) << c.what;
        // A record that is not in the map is never touched.
        if (c.lib) {
            EXPECT_EQ(c.lib->refCount, count) << c.what;
        }
    }
    EXPECT_EQ(mapEntries(), 1);
}

// Two loads are balanced by two unloads, then two more must be refused. Nothing may be loaded in
// between: a new record could get the freed address, and the stale handle would then look valid.
// The second round shows that the refusals left the map fit for another load.
TEST(Linker, UnloadOfAFreedHandleFails)
{
    // The handle outlives its record: the last unload freed it, so a further
    // unload must be refused without reading it (AddressSanitizer reports
    // any read).
    for (int round = 0; round < 2; round++) {
        ZTLibrary *lib = ZT_LoadLibrary(kPathA.c_str());
        ASSERT_NE(lib, nullptr) << errorText();
        ASSERT_EQ(ZT_LoadLibrary(kPathA.c_str()), lib);
        EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
        EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
        for (int again = 0; again < 2; again++) {
            ZT_SetError(0, 0);
            EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_FAILURE);
            EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
            EXPECT_EQ(ZT_GetOSError(), 0);
        }
        EXPECT_EQ(mapEntries(), 1);
    }
}

TEST(Linker, EmptyOrMissingNameIsRefused)
{
    static int x;
    const ZTStaticSymbol table[] = {{"x", &x}, {nullptr, nullptr}};
    struct {
        const char *what;
        // One signature for both loaders, so a single loop can test them. Lambdas without captures
        // convert to this pointer type; those around ZT_LoadLibrary ignore the table.
        ZTLibrary *(*load)(const char *, const ZTStaticSymbol *);
        const char *name;
    } cases[] = {
        {"load \"\"", [](const char *n, const ZTStaticSymbol *) { return ZT_LoadLibrary(n); }, ""},
        {"load null", [](const char *n, const ZTStaticSymbol *) { return ZT_LoadLibrary(n); }, nullptr},
        {"register \"\"", ZT_LoadStaticLibrary, ""},
        {"register null", ZT_LoadStaticLibrary, nullptr},
    };
    for (const auto &c : cases) {
        ZT_SetError(0, 0);
        EXPECT_EQ(c.load(c.name, table), nullptr) << c.what;
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR) << c.what;
        EXPECT_EQ(ZT_GetOSError(), 0) << c.what;
    }
    EXPECT_EQ(mapEntries(), 1);
    // So no record answers to a path that ends in '/'.
    EXPECT_EQ(ZT_FindLibrary("/usr/lib/"), nullptr);
}

// A record made from a table has no module handle, and its symbols are the table's addresses. The
// entry with a null name ends the table.
TEST(Linker, StaticLibraryServesItsTable)
{
    static int first, second;
    const ZTStaticSymbol table[] = {
        {"first", &first}, {"second", &second}, {nullptr, nullptr}};

    ZTLibrary *lib = ZT_LoadStaticLibrary("builtin", table);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->refCount, 1);
    EXPECT_EQ(lib->moduleHandle, nullptr);
    EXPECT_EQ(ZT_FindSymbol(lib, "first"), &first);
    EXPECT_EQ(ZT_FindSymbol(lib, "second"), &second);
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_FindSymbol(lib, "third"), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_FIND_SYMBOL_ERROR);
    // A name missing from the table reports no platform number, unlike a failed load from disk.
    EXPECT_EQ(ZT_GetOSError(), 0);

    // Registering the same base name again returns the first record, whatever the directory. With
    // the find below the count reaches 3, hence the three unloads.
    EXPECT_EQ(ZT_LoadStaticLibrary("/any/dir/builtin", table), lib);
    EXPECT_EQ(ZT_FindLibrary("builtin"), lib);
    EXPECT_EQ(lib->refCount, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(ZT_FindLibrary("builtin"), nullptr);
}

// Library b is loaded after a and so is searched before it. Each successful search also takes a
// reference on the library it reports, which the counts below follow and the end of the test gives
// back.
TEST(Linker, FindSymbolAndLibrarySearchesNewestFirst)
{
    static int only;
    const ZTStaticSymbol table[] = {{"linkfix_id", &only}, {nullptr, nullptr}};

    ZTLibrary *a = ZT_LoadLibrary(kPathA.c_str());
    ZTLibrary *b = ZT_LoadLibrary(kPathB.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    ZTLibrary *found = nullptr;
    void *id = ZT_FindSymbolAndLibrary("linkfix_id", &found);
    EXPECT_EQ(found, b);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(intFn(id)(), 'b');
    EXPECT_EQ(b->refCount, 2);

    // A symbol only the older library has is found past the newer one.
    EXPECT_NE(ZT_FindSymbolAndLibrary("linkfix_only_a", &found), nullptr);
    EXPECT_EQ(found, a);
    EXPECT_EQ(a->refCount, 2);

    // A registered library is searched like any other.
    ZTLibrary *s = ZT_LoadStaticLibrary("builtin", table);
    // All three libraries now define linkfix_id; getting the address of only proves that the
    // newest one, the table, wins.
    EXPECT_EQ(ZT_FindSymbolAndLibrary("linkfix_id", &found), &only);
    EXPECT_EQ(found, s);

    // The program record finds the program's own exported names.
    EXPECT_EQ(ZT_FindSymbolAndLibrary("linker_test_program_symbol", &found),
              &linker_test_program_symbol);
    EXPECT_EQ(found, _zt_exeRecord);

    // A search that fails must clear found, which still holds the program record from the call
    // before, and takes no reference.
    EXPECT_EQ(ZT_FindSymbolAndLibrary("no_such_symbol_anywhere", &found), nullptr);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_FIND_SYMBOL_ERROR);

    // The search that ended at the program record raised its count from 1 to 2, so one unload
    // restores it.
    EXPECT_EQ(_zt_exeRecord->refCount, 2);
    EXPECT_EQ(ZT_UnloadLibrary(_zt_exeRecord), ZT_SUCCESS);
    // Each handle appears twice: one reference came from loading it, the other from the search
    // that found it.
    for (ZTLibrary *lib : {a, a, b, b, s, s})
        EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(mapEntries(), 1);
}

TEST(Linker, LibraryPathComesFromEnvironmentUntilSet)
{
    unsetenv("LD_LIBRARY_PATH");
    struct Step {
        const char *env;  // LD_LIBRARY_PATH before the step, null: unset
        const char *set;  // argument of ZT_SetLibraryPath
        const char *expect;
    } steps[] = {
        {nullptr, nullptr, ".:/lib"},
        {"/opt/a:/opt/b", "/mine", "/mine"},
        {"/opt/a:/opt/b", nullptr, "/opt/a:/opt/b"},
        {nullptr, nullptr, ".:/lib"},
    };
    // The steps run in order and build on each other. A path that was set beats the environment;
    // setting null returns to the environment as it is at that time. The last step shows that
    // /opt/a:/opt/b from the step before is not remembered once the variable is gone.
    for (const Step &s : steps) {
        if (s.env)
            setenv("LD_LIBRARY_PATH", s.env, 1);
        else
            unsetenv("LD_LIBRARY_PATH");
        ASSERT_EQ(ZT_SetLibraryPath(s.set), ZT_SUCCESS);
        char *path = ZT_GetLibraryPath();
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path, s.expect);
        // The caller's copy is its own.
        path[0] = '#';
        ZT_Free(path);
        path = ZT_GetLibraryPath();
        EXPECT_STREQ(path, s.expect);
        ZT_Free(path);
    }
}

// The prefix is added unless the name starts with "lib", the suffix unless ".so" occurs in it,
// even in the middle as in libfoo.so.2. The test for the suffix is case-sensitive, so FOO.SO gains
// a second one.
TEST(Linker, LibraryNameAddsPrefixAndSuffixWhenMissing)
{
    struct {
        const char *dir, *name, *expect;
    } cases[] = {
        {"/x", "foo", "/x/libfoo.so"},
        {"/x", "libfoo.so", "/x/libfoo.so"},
        {"/x", "libfoo.so.2", "/x/libfoo.so.2"},
        {"/x", "FOO.SO", "/x/libFOO.SO.so"},
    };
    for (const auto &c : cases) {
        char *name = ZT_GetLibraryName(c.dir, c.name);
        EXPECT_STREQ(name, c.expect);
        ZT_FreeLibraryName(name);
    }

    // A name built this way loads.
    char *name = ZT_GetLibraryName(kDir.c_str(), "linkfix_b");
    ZTLibrary *lib = ZT_LoadLibrary(name);
    // Freed before the assertion, which would leave the test early and leak the name if the load
    // had failed.
    ZT_FreeLibraryName(name);
    ASSERT_NE(lib, nullptr) << errorText();
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
}

// ZT_Cleanup must not empty the map. Afterwards the count is 2, one reference from the load before
// the restart and one from the find after it, and the two entries are the library and the program.
TEST(Linker, MapSurvivesRuntimeRestart)
{
    ZTLibrary *lib = ZT_LoadLibrary(kPathA.c_str());
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);

    // The library is still loaded, so it must still be found and unloaded,
    // and the program record must not be made twice.
    EXPECT_EQ(ZT_FindLibrary("liblinkfix_a.so"), lib);
    EXPECT_EQ(lib->refCount, 2);
    EXPECT_EQ(mapEntries(), 2);
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    EXPECT_EQ(mapEntries(), 1);
}

// The find raises the program record's count from 1 to 2, so two unloads remove it. The map is
// then empty, and loading must cope with a null _zt_exeRecord.
TEST(Linker, ReleasingTheProgramRecordLeavesLinkerUsable)
{
    ZTLibrary *exe = ZT_FindLibrary("Executable");
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(ZT_UnloadLibrary(exe), ZT_SUCCESS);
    EXPECT_EQ(ZT_UnloadLibrary(exe), ZT_SUCCESS);
    EXPECT_EQ(_zt_exeRecord, nullptr);
    EXPECT_EQ(mapEntries(), 0);

    static int x;
    const ZTStaticSymbol table[] = {{"x", &x}, {nullptr, nullptr}};
    ZTLibrary *lib = ZT_LoadStaticLibrary("builtin", table);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ZT_FindSymbol(lib, "x"), &x);
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
}

// The calls take the linker monitor themselves, so a lock that its owner could not enter again
// would hang at the first load. ZT_Init comes first because the test uses _zt_linkerMonitor
// directly, before any library call.
TEST(Linker, CallsReenterFromInsideTheLock)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ZT_EnterMonitor(_zt_linkerMonitor);
    ZTLibrary *lib = ZT_LoadLibrary(kPathA.c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(ZT_FindSymbol(lib, "linkfix_id"), nullptr);
    EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
    ZT_ExitMonitor(_zt_linkerMonitor);
}

namespace {

struct Race {
    // Two spellings of one file with the same base name, so both must lead to the same record.
    std::string path, otherSpelling;
    ZTStaticSymbol table[2];
    // Raised by the workers with an atomic add and read by the main thread once they are joined.
    int failures;  // written by the main thread only after the joins
};

// Only its address matters, as the value the "anchor" symbol must resolve to.
int g_anchor;

// Each round takes and gives back references by every route; a lost or
// doubled count shows up as a record left in the map or freed too early.
void churn(void *arg)
{
    auto *race = static_cast<Race *>(arg);
    for (int i = 0; i < 300; i++) {
        // Odd rounds use path, even ones the other spelling. Both operands are lvalues of the same
        // type, so no temporary string is made and the pointer stays valid for the round.
        const char *name = ((i & 1) ? race->path : race->otherSpelling).c_str();
        ZTLibrary *lib = ZT_LoadLibrary(name);
        ZTLibrary *st = ZT_LoadStaticLibrary("shared-static", race->table);
        ZTLibrary *found = nullptr;
        void *sym = ZT_FindSymbolAndLibrary("linkfix_only_a", &found);
        // This thread still holds its reference from the load, so the record cannot be replaced
        // and the search must report that same lib.
        if (!lib || !st || !sym || found != lib || ZT_FindSymbol(st, "anchor") != &g_anchor)
            __atomic_add_fetch(&race->failures, 1, __ATOMIC_RELAXED);
        // Releases exactly what was obtained, even after a failure, so that one bad round does not
        // upset the counts of later ones.
        if (found)
            ZT_UnloadLibrary(found);
        if (st)
            ZT_UnloadLibrary(st);
        if (lib)
            ZT_UnloadLibrary(lib);
    }
}

}  // namespace

TEST(Linker, ConcurrentLoadsKeepCountsExact)
{
    // The workers share this object on the main thread's stack, so they must be joined before it
    // goes out of scope.
    Race race{kPathA, kDir + "/./liblinkfix_a.so", {{"anchor", &g_anchor}, {nullptr, nullptr}}, 0};
    ZTThread *threads[8];
    for (ZTThread *&t : threads) {
        t = ZT_CreateThread(ZT_USER_THREAD, churn, &race, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                            ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(t, nullptr);
    }
    for (ZTThread *t : threads)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(race.failures, 0);
    EXPECT_EQ(ZT_FindLibrary("liblinkfix_a.so"), nullptr);
    EXPECT_EQ(ZT_FindLibrary("shared-static"), nullptr);
    EXPECT_EQ(mapEntries(), 1);
    // Each search ends at library a before it reaches the program record, so that record's count
    // must not have moved.
    EXPECT_EQ(_zt_exeRecord->refCount, 1);
}
