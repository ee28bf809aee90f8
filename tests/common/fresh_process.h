// Cases that watch what a process-wide singleton does on its first use (a
// file read once, a node opened once, a parameter read once, the monitor's
// records) need a process in which no other case has run. Such a case starts
// with one line:
//
//     TEST_F(MaxAllocBufSizeTest, LimitIsLoadedOnce)
//     {
//         IN_FRESH_PROCESS();
//         ...
//
// When the case is the first one this process runs (ctest runs every case on
// its own, and so does --gtest_filter of one case, under gdb or valgrind), it
// simply goes on here. Otherwise this binary is started again for that case
// alone; the child runs the fixture and its checks (leak checks included), its
// verdict becomes the case's verdict here, and its output is shown when it
// fails or skips. The fixture's SetUp and TearDown also run here around it.
#ifndef CAMBUF_TESTS_FRESH_PROCESS_H
#define CAMBUF_TESTS_FRESH_PROCESS_H

namespace CambufTest {

// Runs the current case in a child process of this binary when this process
// has already run another case. True when it did: the caller returns.
bool RanInChildProcess();

}  // namespace CambufTest

#define IN_FRESH_PROCESS()                        \
    do {                                          \
        if (::CambufTest::RanInChildProcess()) {  \
            return;                               \
        }                                         \
    } while (0)

#endif
