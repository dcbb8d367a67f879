/*
 * Holds counted references for the window's lifetime: non-null objects are appended, and all are
 * dropped before the base window is destroyed.
 */
#include "platform/Engine_RenderingWindow.h"

namespace Engine {

RenderingWindow::RenderingWindow(int clientWidth, int clientHeight)
    : PAL::Window(clientWidth, clientHeight)
{
}

RenderingWindow::~RenderingWindow()
{
    m_objects.clear();
}

void RenderingWindow::KeepAlive(Core::Object* object)
{
    if (!object)
        return;
    m_objects.emplace_back(object);
}

} // namespace Engine
