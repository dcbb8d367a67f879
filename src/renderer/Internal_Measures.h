// The renderer's side of its measuring switches (Renderer_Measures.h): the hooks its draws and its
// Present call.
#pragma once

#include <string>

namespace Renderer {

// Around one draw call. The texture name is that of unit 0's texture, empty without one.
void BeginMeasuredDraw(const std::string& texture);
void EndMeasuredDraw();

// A drawing call (a clear, a viewport, a scissor box, a draw, Present itself): the first after a
// Present starts the frame's drawing.
void StampDrawingCall();
void StampPresentEnd();

// Query objects belong to the context: the renderer drops them before its context goes.
void ReleaseMeasuringQueries();

} // namespace Renderer
