#include "platform/Engine_RenderingWindow.h"

namespace Engine {

RenderingWindow::RenderingWindow(int clientWidth, int clientHeight)
    : PAL::Window(clientWidth, clientHeight)
{
}

RenderingWindow::~RenderingWindow()
{
    Core::ClearReferenceList(m_objects);
}

void RenderingWindow::KeepAlive(Core::Object* object)
{
    if (!object)
        return;
    object->AddReference();
    m_objects.push_back(object);
}

} // namespace Engine
