// The application's window: a PAL::Window that also keeps a list of counted objects alive for as
// long as it exists.
#pragma once

#include "core/Core_Object.h"
#include "platform/PAL_Window.h"

#include <vector>

namespace Engine {

class RenderingWindow : public PAL::Window {
public:
    RenderingWindow(int clientWidth, int clientHeight);
    // Releases every object of the list, then the window part goes.
    ~RenderingWindow() override;

    // Takes a reference that the window holds until it is destroyed.
    void KeepAlive(Core::Object* object);

private:
    std::vector<Core::Ptr<Core::Object>> m_objects;
};

} // namespace Engine
