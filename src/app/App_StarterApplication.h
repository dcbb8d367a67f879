// The application the game's factory returns until the game itself is in place: the game's
// 1280 x 768 window, cleared and presented at a locked 60 frames per second until it is closed.
//
// Test seam: with the environment variable VW_EXIT_AFTER_FRAMES set to a positive number, the
// application exits by itself after that many frames.
#pragma once

#include "app/Engine_RenderingApplication.h"

namespace Engine {

class StarterApplication : public RenderingApplication {
public:
    explicit StarterApplication(int frames);
    void Update() override;
    int GetFramesRun() const { return m_framesRun; }

private:
    int m_framesLeft;
    int m_framesRun = 0;
};

} // namespace Engine
