// A throw-away device root and HAL repository for the demo, so that the run
// touches nothing outside a temporary folder; removed at the end.
#ifndef CAMBUF_TOOL_DEMO_WORKSPACE_H
#define CAMBUF_TOOL_DEMO_WORKSPACE_H

#include <string>

namespace Cambuf {

class DemoWorkspace {
public:
    DemoWorkspace();
    ~DemoWorkspace();
    DemoWorkspace(const DemoWorkspace&) = delete;
    DemoWorkspace& operator=(const DemoWorkspace&) = delete;

    bool IsReady() const { return !m_root.empty(); }
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

}  // namespace Cambuf

#endif
