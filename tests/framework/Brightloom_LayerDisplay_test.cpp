// The layer's display of its static collision shapes on a running game (pixels through the real
// frame), its "Layer" records, and the sprite's contacts across a saved game.
#include "Brightloom_GameTestSupport.h"

#include "collision/Collision_DynamicObject.h"
#include "collision/Collision_Engine.h"
#include "core/Core_File.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Circle.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Line.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Viewport.h"
#include "framework/Lua_ScriptEngine.h"

#include <lua.hpp>

#include <cmath>

using namespace GameTest;

namespace {

// Half of the camera's 45 degrees is 22.5, and the second factor turns degrees into radians. 768 /
// (2 * 0.41421) is about 927, the distance at which a 45 degree view spans 768 world units at z 0,
// so a world offset is also a pixel offset.
const float kCameraDistance = 768.0f / (2.0f * std::tan(22.5f * 0.017453292f));

// Each test calls StartLevel first: until then the three pointers below are null. Shapes are then
// added through the layer and, where a test checks pixels, Pass runs before them so that the
// change has been drawn.
class LayerDisplayTest : public GameFixture {
protected:
    // One layer at z 0 with a collision grid over the window, and a camera that shows one world
    // unit as one pixel with the world origin at the window's centre.
    void StartLevel()
    {
        MakeGame(1);
        // Only stored here, and run when the game builds its level, so the settings inside take
        // effect no earlier than that. It captures this to hand the created objects back to the
        // fixture.
        m_factory->build = [this](Brightloom::Level& level) {
            level.SetClearColor(Math::Color(0.0f, 0.0f, 0.0f, 1.0f));
            layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            // The grid starts at minus half of 1280 by 768, which puts the world origin in its
            // middle, as it is in the middle of the window.
            layer->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 100);
            level.AddLayer(layer);
            camera = VW_NEW(Test) Brightloom::Camera(45.0f);
            camera->SetZOrder(kCameraDistance);
            layer->AddGameObject(camera);
            viewport = VW_NEW(Test) Brightloom::Viewport(0, 0, 1280, 768);
            viewport->SetCamera(camera);
            level.AddViewport(viewport);
        };
        Start();
        Pass();
    }

    // The qualified name is needed: inside the class a plain LitPixels would find this
    // four-argument member and hide the free function.
    int LitPixels(int x0, int y0, int x1, int y1) { return GameTest::LitPixels(*m_game, x0, y0, x1, y1); }

    // Plain pointers filled by the build callback. They are for reaching the level's objects and
    // are not deleted by the fixture.
    Brightloom::Layer* layer = nullptr;
    Brightloom::Camera* camera = nullptr;
    Brightloom::Viewport* viewport = nullptr;
};

TEST_F(LayerDisplayTest, StaticShapesShowAndGoAway)
{
    StartLevel();
    // A horizontal segment 100 units above the origin, a circle 150 units to the right.
    const Collision2D::CollisionId removed =
        layer->AddStaticLineSegment(Math::Vector2D(-300, -200), Math::Vector2D(-250, -200), 0, 1);
    layer->AddStaticLineSegment(Math::Vector2D(-100, 100), Math::Vector2D(100, 100), 0, 2);
    layer->AddStaticCircle(Math::Vector2D(150, 0), 20, 0, 3);
    // Removed before anything is displayed, so the display has to cope with a gap in front of the
    // shapes that remain.
    m_game->GetCollisionEngine()->RemoveObject(removed);
    // The window's centre is pixel (640, 384), so the segment from x -100 to 100 at y 100 covers
    // pixels 540 to 740 in row 484. Nothing is lit yet because collision data is not shown until
    // asked for.
    EXPECT_EQ(LitPixels(540, 480, 740, 490), 0);

    // Set before the shapes are shown, so the display objects have to pick up the colour when they
    // are made; recolouring existing ones is checked further down.
    layer->SetCollisionDataColor(Math::Color(0.0f, 1.0f, 0.0f, 1.0f));
    layer->SetVisibleCollisionData(true);
    // The removed segment's slot is empty and shows nothing.
    EXPECT_EQ(layer->GetCollisionDataLines().size(), 1u);
    EXPECT_EQ(layer->GetCollisionDataCircles().size(), 1u);
    Pass();
    EXPECT_GT(LitPixels(560, 480, 720, 490), 100) << "the segment at y 100";
    // The circle's centre lands at 640 + 150 = 790 and its radius is 20, so it reaches from 770 to
    // 810, inside the box.
    EXPECT_GT(LitPixels(765, 370, 815, 400), 0) << "the circle's outline at x 150";
    // The removed segment would have covered pixels 340 to 390 in row 384 - 200 = 184.
    EXPECT_EQ(LitPixels(300, 170, 450, 200), 0) << "nothing where the removed segment was";

    // Showing again adds only shapes added since.
    layer->AddStaticCircle(Math::Vector2D(-150, 0), 10, 0, 4);
    layer->SetVisibleCollisionData(true);
    // One circle shown before plus the new one. A display rebuilt on top of the old one would give
    // three circles and two lines.
    EXPECT_EQ(layer->GetCollisionDataCircles().size(), 2u);
    EXPECT_EQ(layer->GetCollisionDataLines().size(), 1u);

    // Recolouring reaches every display object.
    layer->SetCollisionDataColor(Math::Color(1.0f, 0.0f, 0.0f, 1.0f));
    for (const auto& circle : layer->GetCollisionDataCircles())
        EXPECT_EQ(circle->GetModulationColor(), Math::Color(1.0f, 0.0f, 0.0f, 1.0f));

    layer->SetVisibleCollisionData(false);
    EXPECT_TRUE(layer->GetCollisionDataCircles().empty());
    EXPECT_TRUE(layer->GetCollisionDataLines().empty());
    Pass();
    EXPECT_EQ(LitPixels(540, 470, 740, 500), 0) << "no stray line";
    // The box holds the circle at 790 but stops short of the segment's row 484, so each of the two
    // checks watches one shape.
    EXPECT_EQ(LitPixels(700, 300, 900, 470), 0) << "no stray circle";
    // Shown again, everything comes back.
    layer->SetVisibleCollisionData(true);
    EXPECT_EQ(layer->GetCollisionDataCircles().size(), 2u);
}

TEST_F(LayerDisplayTest, LayerRecords)
{
    StartLevel();
    layer->AddStaticCircle(Math::Vector2D(0, 0), 5, 0, 1);
    lua_State* state = GetMainScriptState();
    layer->PushToScript(state);
    lua_setglobal(state, "l");
    // The pieces of r are joined by spaces into the string expected below. The colour is read back
    // before the call with 5, so what that call does shows only in the C++ check of the circle's
    // colour. select("#", ...) counts returned values, 0 for the setter.
    const char* chunk = R"(
        local r = {}
        l:SetCollisionDataColor({R = 0, G = 0, B = 1, A = 1})
        l:SetVisibleCollisionData(true)
        r[#r + 1] = tostring(l:GetVisibleCollisionData())
        local c = l:GetCollisionDataColor()
        r[#r + 1] = c.R .. c.G .. c.B .. c.A .. c.className
        l:SetCollisionDataColor(5)
        l:SetLayerPartitionColor({R = 1, G = 0.5, B = 0, A = 1})
        local p = l:GetLayerPartitionColor()
        r[#r + 1] = p.R .. "," .. p.G
        l:SetVisibleLayerPartition(true)
        r[#r + 1] = tostring(l:GetVisibleLayerPartition())
        r[#r + 1] = select("#", l:SetVisibleCollisionData())
        result = table.concat(r, " ")
    )";
    ASSERT_EQ(luaL_dostring(state, chunk), 0) << lua_tostring(state, -1);
    lua_getglobal(state, "result");
    EXPECT_STREQ(lua_tostring(state, -1), "true 0011Color 1,0.5 true 0");
    lua_pop(state, 1);
    ASSERT_EQ(layer->GetCollisionDataCircles().size(), 1u);
    // Still blue: the 5 passed in place of a colour table left it alone.
    EXPECT_EQ(layer->GetCollisionDataCircles()[0]->GetModulationColor(), Math::Color(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_TRUE(layer->GetVisibleCollisionData()) << "a call without an argument changes nothing";
    EXPECT_EQ(layer->GetLayerPartitionColor(), Math::Color(1.0f, 0.5f, 0.0f, 1.0f));
}

// A script reaches the layer's collision layer and sees the static shapes the layer added to it.
TEST_F(LayerDisplayTest, LayerCollisionRecordGivesTheCollisionLayer)
{
    StartLevel();
    layer->AddStaticCircle(Math::Vector2D(0, 0), 5, 0, 1);
    layer->AddStaticCircle(Math::Vector2D(30, 0), 5, 0, 2);
    layer->AddStaticLineSegment(Math::Vector2D(-100, 100), Math::Vector2D(100, 100), 0, 3);
    lua_State* state = GetMainScriptState();
    layer->PushToScript(state);
    lua_setglobal(state, "l");
    const char* chunk = R"(
        local c = l:GetLayerCollision()
        result = #c:GetCircles() .. " " .. #c:GetLineSegments()
    )";
    ASSERT_EQ(luaL_dostring(state, chunk), 0) << lua_tostring(state, -1);
    lua_getglobal(state, "result");
    EXPECT_STREQ(lua_tostring(state, -1), "2 1");
    lua_pop(state, 1);

    // A layer made for loading has no collision layer: the record gives nothing.
    Core::Ptr<Brightloom::Layer> bare(VW_NEW(Test) Brightloom::Layer());
    bare->PushToScript(state);
    lua_setglobal(state, "b");
    // Counting with select tells no value at all from a returned nil, which would count as 1.
    ASSERT_EQ(luaL_dostring(state, "result = select('#', b:GetLayerCollision())"), 0) << lua_tostring(state, -1);
    lua_getglobal(state, "result");
    EXPECT_EQ(lua_tointeger(state, -1), 0);
    lua_pop(state, 1);
}

// ---------------------------------------------------------------------------------------------
// Contacts across a saved game

class SpriteContactsTest : public LayerDisplayTest {
protected:
    // The local Ptr lets go on return, so the sprite must already be in the layer, which keeps it
    // alive for the caller. An id of 0 from AddCollision counts as failure.
    Brightloom::Sprite* AddSprite(const char* name)
    {
        Core::Ptr<Brightloom::Sprite> sprite(VW_NEW(Test) Brightloom::Sprite());
        sprite->SetName(name);
        EXPECT_NE(sprite->AddCollision(VW_NEW(Test) Collision2D::DynamicObject(), layer->GetCollisionId()), 0);
        layer->AddGameObject(sprite.Get());
        return sprite.Get();
    }

    // Gives the engine's own results, not a copy, so contacts written through the reference are
    // what the sprite saves. The object must have a collision in the engine, since the pointer is
    // dereferenced unchecked.
    Collision2D::CollisionResults& ResultsOf(Brightloom::GameObject* object)
    {
        return *m_game->GetCollisionEngine()->GetDynamicObjectResults(object->GetCollisionId());
    }
};

TEST_F(SpriteContactsTest, IdsAreSavedAndTheObjectsFoundAgain)
{
    StartLevel();
    Brightloom::Sprite* a = AddSprite("a");
    Brightloom::Sprite* b = AddSprite("b");
    Brightloom::Sprite* gone = AddSprite("gone");
    Core::Ptr<Brightloom::GameObject> plain(VW_NEW(Test) Brightloom::GameObject());
    layer->AddGameObject(plain.Get());
    Pass();
    // Read before RemoveCollision, as it is needed later for a contact whose object no longer
    // exists.
    const Collision2D::CollisionId goneId = gone->GetCollisionId();
    gone->RemoveCollision();

    EXPECT_EQ(Brightloom::Sprite::FindSpriteById(static_cast<std::int32_t>(b->GetID())), b);
    // A plain game object has an id as well, but the lookup answers for sprites only.
    EXPECT_EQ(Brightloom::Sprite::FindSpriteById(static_cast<std::int32_t>(plain->GetID())), nullptr);
    EXPECT_EQ(Brightloom::Sprite::FindSpriteById(-1), nullptr);
    EXPECT_EQ(Brightloom::Sprite::FindSpriteById(100000), nullptr);

    // Contacts as a pass would leave them: b and a removed object by rectangle, b by geometry.
    Collision2D::CollisionResults& results = ResultsOf(a);
    // GetCurrentRectangleResult gives the slot at the current count, so each slot is filled first
    // and then counted; without the increment the next contact would overwrite it.
    results.GetCurrentRectangleResult().id = b->GetCollisionId();
    ++results.currentRectanglesNumber;
    results.GetCurrentRectangleResult().id = goneId;
    ++results.currentRectanglesNumber;
    results.GetCurrentGeometryResult().id = b->GetCollisionId();
    ++results.currentGeometriesNumber;

    Core::MemoryFile saved;
    a->SaveCollidedSpriteIds(saved);
    const std::int32_t bId = static_cast<std::int32_t>(b->GetID());
    Core::MemoryFile reader(saved.GetBuffer().GetData(), saved.GetBuffer().GetSize());
    std::int32_t ids[3] = {};
    // Rectangle contacts come first, then geometry contacts: b, -1, b, at four bytes each, 12 in
    // all.
    for (std::int32_t& id : ids)
        ASSERT_TRUE(reader.ReadInt32(id));
    EXPECT_EQ(ids[0], bId);
    EXPECT_EQ(ids[1], -1) << "a contact whose object is gone";
    EXPECT_EQ(ids[2], bId);
    EXPECT_EQ(saved.GetBuffer().GetSize(), 12u) << "no count";

    // Each partner is set to something other than the expected outcome, so the checks pass only if
    // loading really writes all three. The contact counts stay as they were, since the file holds
    // none to say how many ids to read.
    results.rectangleResults[0].partnerOwner = nullptr;
    results.rectangleResults[1].partnerOwner = a;
    results.geometryResults[0].partnerOwner = nullptr;
    Core::MemoryFile loader(saved.GetBuffer().GetData(), saved.GetBuffer().GetSize());
    a->LoadCollidedSprites(loader);
    EXPECT_FALSE(loader.HasFailed());
    EXPECT_EQ(results.rectangleResults[0].partnerOwner, b);
    EXPECT_EQ(results.rectangleResults[1].partnerOwner, nullptr) << "-1 loads as null";
    EXPECT_EQ(results.geometryResults[0].partnerOwner, b);

    // An id naming no sprite of the layer loads as null; a short file fails.
    Core::MemoryFile other;
    other.WriteInt32(bId);
    other.WriteInt32(bId);
    // The geometry partner was b after the previous load, so a null there has to come from this
    // id.
    other.WriteInt32(static_cast<std::int32_t>(plain->GetID()));
    Core::MemoryFile otherReader(other.GetBuffer().GetData(), other.GetBuffer().GetSize());
    a->LoadCollidedSprites(otherReader);
    EXPECT_EQ(results.geometryResults[0].partnerOwner, nullptr);
    Core::MemoryFile shortFile;
    // One id where three contacts are to be read: the second read runs past the end.
    shortFile.WriteInt32(bId);
    Core::MemoryFile shortReader(shortFile.GetBuffer().GetData(), shortFile.GetBuffer().GetSize());
    a->LoadCollidedSprites(shortReader);
    EXPECT_TRUE(shortReader.HasFailed());
}

} // namespace
