// A playable level started in-process with a fixed seed clock, and the small helpers the board's
// tests share: cells and their positions, live gems, the pointer and clicks.
#pragma once

#include "Varrowind_GameTestSupport.h"
#include "framework/Brightloom_Sprite.h"
#include "game/Varrowind_FindLevelObject.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_ShipSprite.h"
#include "input/Internal_InputSource.h"

#include <cctype>
#include <string>
#include <vector>

namespace VarrowindTest {

class BoardTest : public GameFixture {
public:
    // A clone's name: "gem" and digits (the templates' names go on with letters).
    static bool IsGemCloneName(const std::string& name)
    {
        return name.size() > 3 && name.compare(0, 3, "gem") == 0 && std::isdigit(static_cast<unsigned char>(name[3]));
    }

protected:
    void TearDown() override
    {
        GameFixture::TearDown();
        Varrowind::SetSeedClock(std::nullopt);
    }

    // Starts level index 2 to 5 ("level1" to "level4") with its preset, the seed clock fixed.
    void StartLevel(unsigned int index, std::uint32_t seed)
    {
        Varrowind::SetSeedClock(seed);
        Start();
        // Past the logos first: while they run, a click or Return leaves for the menu.
        m_input->Hold({0x0D});  // Return
        Pass();
        m_input->ReleaseAll();
        m_game->ResetGameState();
        if (index == 2)
            m_game->SetSmallBoard();
        else if (index == 5)
            m_game->SetLargeBoard();
        else
            m_game->SetMediumBoard();
        GoTo(index);
    }

    MyGame& Game() { return *m_game; }
    std::int32_t& Cell(int column, int row) { return m_game->board[static_cast<std::size_t>(column * 30 + row)]; }
    float CellX(int column) const { return static_cast<float>((m_game->boardOriginColumn + column) * 56); }
    float CellY(int row) const { return static_cast<float>((m_game->boardOriginRow + row) * 56); }

    static Brightloom::Sprite* Find(const std::string& name) { return FindLevelObject<Brightloom::Sprite>(name); }

    // Every live gem clone of layer 1, queued additions included.
    std::vector<GemClass*> LiveGems()
    {
        std::vector<GemClass*> gems;
        std::vector<Brightloom::GameObject*> objects;
        LayerOf(1)->GetGameObjects(objects);
        for (Brightloom::GameObject* object : objects) {
            auto* gem = dynamic_cast<GemClass*>(object);
            if (gem && IsGemCloneName(gem->GetName()) && !gem->IsDestroyRequested())
                gems.push_back(gem);
        }
        return gems;
    }

    GemClass* LiveGemAt(float x, float y)
    {
        for (GemClass* gem : LiveGems()) {
            if (gem->GetPositionX() == x && gem->GetPositionY() == y)
                return gem;
        }
        return nullptr;
    }

    // Puts the game's pointer, and the cursor sprite that follows it, so that the cursor's
    // collision box (up and left of the pointer) lies on level point (x, y).
    void PointAt(float x, float y)
    {
        m_input->MoveCursor(100 + 647 + static_cast<int>(x), 50 + 390 - static_cast<int>(y));
        if (Brightloom::Sprite* cursor = Find("cursor"))
            cursor->SetPositionXY(x + 7.0f, y - 7.0f);
    }

    // A left click: down in one frame, up in the next.
    void Click()
    {
        m_input->Hold({Input::VK_LBUTTON});
        Pass();
        m_input->ReleaseAll();
        Pass();
    }

    // A live ship "shipN" cloned from its template, when the level has none.
    ShipSprite* MakeShip(int n, float x, float y)
    {
        const std::string name = "ship" + std::to_string(n);
        ShipSprite* ship = FindLevelObject<ShipSprite>(name);
        if (!ship) {
            auto* source = FindLevelObject<ShipSprite>("masterShip" + std::to_string(n));
            if (!source)
                return nullptr;
            Core::Ptr<ShipSprite> made(static_cast<ShipSprite*>(source->Clone()));
            made->SetName(name);
            LayerOf(1)->AddGameObject(made.Get());
            ship = made.Get();
        }
        ship->SetPositionXY(x, y);
        return ship;
    }
};

} // namespace VarrowindTest
