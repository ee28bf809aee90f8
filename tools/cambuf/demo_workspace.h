// A throw-away device root and HAL repository for the demo, so that the run
// touches nothing outside a temporary folder; removed at the end.
#ifndef CAMBUF_TOOL_DEMO_WORKSPACE_H
#define CAMBUF_TOOL_DEMO_WORKSPACE_H

#include <string>

#include "scratch_dir.h"

namespace Cambuf {

class DemoWorkspace {
public:
    DemoWorkspace();
    ~DemoWorkspace();
    DemoWorkspace(const DemoWorkspace&) = delete;
    DemoWorkspace& operator=(const DemoWorkspace&) = delete;

    bool IsReady() const { return m_ready; }
    const std::string& Root() const { return m_scratch.Path(); }

private:
    ScratchDir m_scratch{"cambuf-demo"};
    bool m_ready = false;
    std::string m_savedRepository;
    std::string m_savedDeviceRoot;
};

}  // namespace Cambuf

#endif
