// The stage of the frame benchmarks on the real OpenGL driver (run under xvfb-run; llvmpipe): a
// window with its renderer and a scene graph seen through one full-window viewport by a 45-degree
// camera at the distance that shows one world unit as one pixel at z = 0.
#pragma once

#include <SDL.h>

#include <memory>

#include "core/Core_Memory.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_SceneGraph.h"
#include "engine/Engine_TransformationGroup.h"
#include "math/Math_Box.h"
#include "renderer/Renderer_AdapterInformation.h"
#include "renderer/Renderer_IRenderer.h"

namespace Bench {

// A program's scene derives from it and adds what it draws.
struct WindowScene {
    std::unique_ptr<Renderer::AdapterHolder> adapter;
    SDL_Window* window = nullptr;
    Core::Ptr<Renderer::IRenderer> renderer;
    Core::Ptr<Engine::SceneGraph> sceneGraph;
    Core::Ptr<Engine::TransformationGroup> cameraHolder;
    Core::Ptr<Engine::Camera> camera;
    Core::Ptr<Engine::Viewport> viewport;

    // Opens the window and builds the scene graph with its camera and viewport; false when no
    // OpenGL window can be opened (no display).
    bool Open(const char* title, int width, int height, int x = SDL_WINDOWPOS_CENTERED, int y = SDL_WINDOWPOS_CENTERED)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        Math::CreateBoxMergeBuffer();
        adapter = std::make_unique<Renderer::AdapterHolder>();
        window = SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!window)
            return false;
        Renderer::RenderingParameters parameters(width, height);
        parameters.window = window;
        renderer = Renderer::CreateRenderer(parameters);
        sceneGraph = VW_NEW(Bench) Engine::SceneGraph(renderer.Get());
        cameraHolder = VW_NEW(Bench) Engine::TransformationGroup();
        cameraHolder->SetTransformation(Math::Matrix4x4::Translation(0, 0, 927.05f));
        camera = VW_NEW(Bench) Engine::Camera(45.0f, 0.1f, 10000.0f);
        cameraHolder->AddChild(camera);
        sceneGraph->AddChild(cameraHolder);
        viewport = VW_NEW(Bench) Engine::Viewport(0, 0, width, height, 0);
        sceneGraph->SetViewportCount(1);
        return true;
    }
};

} // namespace Bench
