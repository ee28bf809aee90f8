// Cases that watch or change what a process-wide singleton does on its first
// use (a file read once, a node opened once, a parameter read once, the
// monitor's records) must not share a process with other cases. Such a case
// starts with one line:
//
//     TEST_F(MaxAllocBufSizeTest, LimitIsLoadedOnce)
//     {
//         IN_FRESH_PROCESS();
//         ...
//
// When the case is the only one this process runs (ctest runs every case on
// its own, and so does --gtest_filter of one case, under gdb or valgrind), it
// simply goes on here. Otherwise this binary is started again for that case
// alone: the child runs the fixture and its checks (leak checks included),
// its verdict becomes the case's verdict here, and its output is shown when
// it fails or skips. The fixture's SetUp and TearDown also run here, around
// the child. A fixture whose SetUp already uses such a singleton starts its
// SetUp with the same line: the case is handed to its child there, and the
// line in the body then returns at once.
#ifndef CAMBUF_TESTS_FRESH_PROCESS_H
#define CAMBUF_TESTS_FRESH_PROCESS_H

namespace CambufTest {

// Runs the current case in a child process of this binary, once, unless it
// is the only case of this process. True when the case ran there: the caller
// returns.
bool RanInChildProcess();

}  // namespace CambufTest

#define IN_FRESH_PROCESS()                        \
    do {                                          \
        if (::CambufTest::RanInChildProcess()) {  \
            return;                               \
        }                                         \
    } while (0)

#endif
