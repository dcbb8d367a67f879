// The application the game's factory returns until the game itself is in place: it runs a few
// frames of the main loop and exits.
#pragma once

#include "app/Engine_Application.h"

namespace Engine {

class StarterApplication : public Application {
public:
    explicit StarterApplication(int frames) : m_framesLeft(frames) {}
    void Update() override;
    int GetFramesRun() const { return m_framesRun; }

private:
    int m_framesLeft;
    int m_framesRun = 0;
};

} // namespace Engine
