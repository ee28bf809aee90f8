// A fresh HAL repository, device root and parameter store for each test, and
// a capture of the library's log.
#ifndef CAMBUF_TESTS_PLATFORM_FIXTURE_H
#define CAMBUF_TESTS_PLATFORM_FIXTURE_H

#include <string>

#include "log_fixture.h"
#include "temp_dir.h"

namespace CambufTest {

class PlatformFixture : public LogFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the library's configuration file with this content.
    void WriteConfig(const std::string& json) const;
    std::string DeviceFile(const std::string& devicePath) const;

    TempDir m_root;
};

}  // namespace CambufTest

#endif
