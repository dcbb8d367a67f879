// The lookup through which all game code finds the objects of the current level: by name, then by
// class. Game objects refer to each other only by name and look each other up anew whenever they
// need to, so this runs many times a frame.
#pragma once

#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"

#include <string>
#include <vector>

// The first object named `name` whose dynamic class is T or derives from it, searching the
// current level's layers in index order and, within a layer, the objects of that name in the order
// they were registered. Null without a game, a level, layers or a match.
template <typename T>
T* FindLevelObject(const std::string& name)
{
    Brightloom::Game* game = Brightloom::Game::GetInstance();
    Brightloom::Level* level = game ? game->GetCurrentLevel() : nullptr;
    if (!level)
        return nullptr;
    // Reused between calls: a lookup allocates nothing once the list has grown to its largest.
    thread_local std::vector<Brightloom::GameObject*> named;
    const std::size_t layers = level->GetLayersCount();
    for (std::size_t i = 0; i < layers; ++i) {
        Brightloom::Layer* layer = level->GetLayer(i);
        if (!layer)
            continue;
        layer->GetGameObjectsByName(name, named);
        for (Brightloom::GameObject* object : named) {
            if (T* match = dynamic_cast<T*>(object))
                return match;
        }
    }
    return nullptr;
}
