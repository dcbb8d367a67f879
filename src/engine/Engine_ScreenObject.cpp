#include "engine/Engine_ScreenObject.h"

namespace Engine {

void TextRenderContext::Reset()
{
    *this = TextRenderContext();
}

} // namespace Engine
