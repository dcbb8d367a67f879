// Collision queries of game objects over the results of real collision passes (and of hand-made
// results where a pass would need a whole tile map), and the physics contacts the game builds
// from them.
#include "Brightloom_GameTestSupport.h"
#include "TestSupport.h"

#include "collision/Collision_Engine.h"
#include "framework/Brightloom_CollisionResults.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Lua_ScriptEngine.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_Force.h"
#include "physics/Physics_RigidBody.h"

#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

using namespace GameTest;

namespace {

using Brightloom::CollisionResults;
using Brightloom::GameObject;

// An actor of one frame: a square bounding rectangle of half side h and, when radius > 0, one
// circle at the origin with the given user id.
std::unique_ptr<Collision2D::CollisionActor> MakeActor(float h, float radius, int circleUserId)
{
    auto actor = std::make_unique<Collision2D::CollisionActor>();
    auto* animation = new Collision2D::CollisionAnimation();
    auto* frame = new Collision2D::CollisionFrame();
    frame->SetBoundingRectangle(Collision2D::KelRect(h, -h, h, -h), true);
    // Without a circle the actor can meet others by bounding rectangle only and yields no geometry
    // contacts. The tests use both kinds to tell the two sorts of query apart.
    if (radius > 0.0f)
        frame->AddCircle(Math::Vector2D(0.0f, 0.0f), radius, circleUserId, true);
    animation->AddCollisionFrame(frame);
    actor->AddCollisionAnimation(animation);
    return actor;
}

// Stands between the contact builder and the game's own answer: it notes each question and then
// lets a test decide through the hook.
class ContactGame : public TestGame {
public:
    using TestGame::TestGame;
    bool GetContactParameters(GameObject* a, GameObject* b, float& restitution, float& friction) override
    {
        // Noted before the hook runs, so the two coefficients are the ones the builder passed in
        // and not those the hook writes back.
        asked.push_back({a, b, restitution, friction});
        // An empty hook falls through to the base class. A hook that returns false suppresses the
        // contact.
        if (hook)
            return hook(a, b, restitution, friction);
        return Game::GetContactParameters(a, b, restitution, friction);
    }

    struct Question {
        GameObject* a;
        GameObject* b;
        float restitution;
        float friction;
    };
    // Grows with every frame as well as with Build(); clear it before a step whose questions are
    // to be counted.
    std::vector<Question> asked;
    std::function<bool(GameObject*, GameObject*, float&, float&)> hook;
};

class CollisionQueryTest : public GameFixture {
protected:
    void StartWithLayer()
    {
        // Makes the game by hand instead of through the fixture's helper, because it has to be a
        // ContactGame. m_game holds the reference and m_contactGame is the same object under its
        // own type.
        m_factory = VW_NEW(GameTest) TestFactory(1);
        m_contactGame = VW_NEW(GameTest) ContactGame(Core::Ptr<Brightloom::LevelFactory>(m_factory), 0);
        m_game = m_contactGame;
        // Has to be set before Start(), since the level is built from it. m_layer is null until
        // then, so AddObject() must not be called earlier.
        m_factory->build = [this](Brightloom::Level& level) {
            m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            m_layer->SetCollisionProperties(Math::Vector2D(-640.0f, -384.0f), 1280, 768, 100);
            level.AddLayer(m_layer);
        };
        Start();
    }

    Collision2D::CollisionEngine& Collision() { return *m_game->GetCollisionEngine(); }
    Physics2D::PhysicsEngine& Physics() { return *m_game->GetPhysicsEngine(); }

    // A named object in the layer with a dynamic collision object of the given type and actor.
    GameObject* AddObject(const char* name, Collision2D::CollisionActor* actor, int type, float x, float y,
                          bool body = false)
    {
        Core::Ptr<GameObject> object(VW_NEW(Test) GameObject());
        object->SetName(name);
        object->SetPositionXY(x, y);
        // Returns the new collision id, with 0 for failure. The settings below go to the collision
        // object this call attaches, so they cannot come first.
        EXPECT_NE(object->AddCollision(VW_NEW(Test) Collision2D::DynamicObject(), m_layer->GetCollisionId()), 0);
        object->GetCollisionObject()->SetCollisionActor(actor, 0, 0);
        object->GetCollisionObject()->SetCollisionType(static_cast<std::uint8_t>(type));
        object->GetCollisionObject()->SetUpdateOnIdle(true);
        object->GetCollisionObject()->SetCanCollid(0, true);
        // Only objects with a body take part in the physics contacts; the query tests leave it
        // out.
        if (body) {
            EXPECT_TRUE(object->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 100.0f, Math::Point2D()), 0));
        }
        m_layer->AddGameObject(object.Get());
        // The local reference ends here, so the pointer handed back stays valid only as long as
        // the layer keeps the object.
        return object.Get();
    }

    // Gives the engine's own container and not a copy, so what a test writes here is what the
    // contact builder reads. The object must have a collision id.
    Collision2D::CollisionResults& ResultsOf(GameObject* object)
    {
        return *Collision().GetDynamicObjectResults(object->GetCollisionId());
    }

    // The contacts BuildPhysicsContacts adds now, on results written by the test.
    std::vector<Physics2D::Contact*> Build()
    {
        // The builder appends to the engine's list. Remembering the old length lets the function
        // return just the new contacts, even when it is called several times in a test.
        const std::size_t before = Physics().GetContacts().size();
        // Dropping earlier questions makes the list match the contacts of this one build.
        m_contactGame->asked.clear();
        Brightloom::Game::BuildPhysicsContacts(&Physics(), m_game.Get());
        std::vector<Physics2D::Contact*> added;
        for (std::size_t i = before; i < Physics().GetContacts().size(); ++i)
            added.push_back(Physics().GetContacts()[i].Get());
        return added;
    }

    Brightloom::Layer* m_layer = nullptr;
    ContactGame* m_contactGame = nullptr;
    // The actors belong to the fixture and the collision objects are handed plain pointers, so one
    // actor can serve several objects. The box has only a rectangle; the ball adds a circle of
    // radius 10 with user id 5.
    std::unique_ptr<Collision2D::CollisionActor> m_box = MakeActor(10.0f, 0.0f, 0);
    std::unique_ptr<Collision2D::CollisionActor> m_ball = MakeActor(10.0f, 10.0f, 5);
};

// A shape result with `points` contact points whose x values start at x.
void FillShape(Collision2D::ShapeContact_C& record, int points, float x, float depth)
{
    // Fills the record but does not advance the container: the caller has to call the matching
    // Advance function, or the record is not counted.
    record.numberOfIntersectedPoints = points;
    record.penetrationDistance = depth;
    for (int k = 0; k < points; ++k) {
        // Each point gets its own x, so a contact can later be recognised by it: two points from
        // 10 give 10 and 11.
        record.contactPoint[k] = Math::Vector2D(x + static_cast<float>(k), 0.0f);
        record.normal[k] = Math::Vector2D(0.0f, 1.0f);
    }
}

TEST_F(CollisionQueryTest, SpritesByNameAndByGeometryAfterARealPass)
{
    StartWithLayer();
    // The boxes have half side 10, so they overlap when their centres are less than 20 apart. Each
    // gem is 12 from the player and overlaps it, while the gems are 24 from each other and do not.
    GameObject* player = AddObject("player", m_box.get(), 0, 0.0f, 0.0f);
    AddObject("gemRed", m_box.get(), 0, 12.0f, 0.0f);
    AddObject("gemBlue", m_box.get(), 0, -12.0f, 0.0f);
    // Never given a collision object, so it has no collision id; it serves for the null handle
    // further down.
    Core::Ptr<GameObject> loose(VW_NEW(Test) GameObject());
    loose->SetName("loose");
    m_layer->AddGameObject(loose.Get());
    Pass();
    Pass();

    const CollisionResults results = player->GetCollisionResults();
    ASSERT_FALSE(results.IsNull());
    EXPECT_TRUE(player->IsInCollision());
    // The flag chooses the kind of record: false counts meetings by bounding rectangle, true
    // counts meetings by geometry.
    EXPECT_EQ(results.GetNumberOfCollidedSprites(false), 2);
    EXPECT_TRUE(results.IsCollidedWithSprite("gemBlue", false));
    EXPECT_TRUE(results.IsCollidedWithSprite("gemRed", false));
    EXPECT_FALSE(results.IsCollidedWithSprite("gem", false)) << "no prefix match";
    EXPECT_FALSE(results.IsCollidedWithSprite("GEMBLUE", false)) << "no case folding";
    // Met by bounding rectangle only: the geometry form knows nothing of it.
    EXPECT_EQ(results.GetNumberOfCollidedSprites(true), 0);
    EXPECT_FALSE(results.IsCollidedWithSprite("gemBlue", true));
    // Which gem comes first is left open, so either name will do.
    const GameObject* first = results.GetCollidedSprite(0, false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetName() == "gemRed" || first->GetName() == "gemBlue");

    // Past the counts: null and false, never a stale record.
    EXPECT_EQ(results.GetCollidedSprite(2, false), nullptr);
    EXPECT_EQ(results.GetCollidedSprite(-1, false), nullptr);
    EXPECT_EQ(results.GetCollidedSprite(0, true), nullptr);
    EXPECT_EQ(results.GetRectangleContact(2), nullptr);
    EXPECT_EQ(results.GetSpriteContact(0), nullptr);
    EXPECT_EQ(results.GetCircleContact(0), nullptr);
    EXPECT_EQ(results.GetLineSegmentContact(0), nullptr);
    EXPECT_EQ(results.GetTileMapContact(0), nullptr);

    // No collision id: a null handle.
    const CollisionResults none = loose->GetCollisionResults();
    EXPECT_TRUE(none.IsNull());
    EXPECT_FALSE(loose->IsInCollision());
    EXPECT_EQ(none.GetNumberOfCollidedSprites(false), 0);
    EXPECT_FALSE(none.IsCollidedWithSprite("player", false));
    EXPECT_EQ(none.GetCollidedSprite(0, true), nullptr);
    EXPECT_FALSE(none.IsMyCircleCollided(5));
    std::vector<std::uint8_t> list;
    EXPECT_FALSE(none.GetTileMapStaticEntries_UsingHotSpot(255, -1, -1, -1, 0, 0, list));

    // A removed object's slot is empty: skipped by name, null by index.
    Core::Ptr<GameObject> red;
    std::vector<GameObject*> found;
    m_layer->GetGameObjectsByName("gemRed", found);
    ASSERT_EQ(found.size(), 1u);
    // The player's record of the meeting is still there and names an object whose slot is now
    // empty. The handle was taken before the removal, so it has to look the object up at each
    // query and not remember the answer.
    found[0]->RemoveCollision();
    EXPECT_FALSE(results.IsCollidedWithSprite("gemRed", false));
    EXPECT_TRUE(results.IsCollidedWithSprite("gemBlue", false));
}

TEST_F(CollisionQueryTest, GeometryContactsAndOwnShapes)
{
    StartWithLayer();
    // A different circle id from the fixture's ball, so a query that mixes up the own and the
    // other circle gives a wrong answer.
    std::unique_ptr<Collision2D::CollisionActor> other = MakeActor(10.0f, 10.0f, 9);
    GameObject* a = AddObject("a", m_ball.get(), 1, 0.0f, 0.0f);
    // Two circles of radius 10 with centres 15 apart overlap by 5.
    AddObject("b", other.get(), 1, 15.0f, 0.0f);
    Pass();
    Pass();
    const CollisionResults results = a->GetCollisionResults();
    ASSERT_GE(results.GetNumberOfCollidedSprites(true), 1);
    EXPECT_TRUE(results.IsCollidedWithSprite("b", true));
    // This query takes the id of the other object's circle, so 9 is found and 5, the asking
    // object's own, is not.
    EXPECT_TRUE(results.IsCollidedWithSpriteCircle(9));
    EXPECT_FALSE(results.IsCollidedWithSpriteCircle(5));
    EXPECT_FALSE(results.IsCollidedWithSpriteLineSegment(9));
    EXPECT_TRUE(results.IsMyCircleCollided(5));
    // The first id is the own circle, the second the one it met. Both must fit: 5 with 9 is a
    // contact, 5 with 8 is not.
    EXPECT_TRUE(results.IsMyCircleCollided(5, 9));
    EXPECT_FALSE(results.IsMyCircleCollided(5, 8));
    EXPECT_FALSE(results.IsMyLineSegmentCollided(5));
}

TEST(CollisionResultsHandle, MyCircleCountsOnlyTheIntersectedPoints)
{
    Collision2D::CollisionResults container;
    // Hands out the next free record, which counts only after AdvanceCircleResult(). No engine is
    // needed: the handle reads whatever container it is given, and the container must outlive it.
    Collision2D::CIR_C& contact = container.GetCurrentCircleResult();
    contact.userId = 3;
    // One static circle with id 3 is met at two points, by the own circles 7 and 5 in turn. The
    // own id is therefore kept per point, not per record.
    contact.myCircleUserId[0] = 7;
    contact.myCircleUserId[1] = 5;
    contact.numberOfIntersectedPoints = 2;
    container.AdvanceCircleResult();
    const CollisionResults results(&container);
    EXPECT_TRUE(results.IsMyCircleCollided(5));
    EXPECT_TRUE(results.IsMyCircleCollided(5, 3));
    EXPECT_FALSE(results.IsMyCircleCollided(5, 4));
    EXPECT_TRUE(results.IsCollidedWithCircle(3));
    EXPECT_FALSE(results.IsCollidedWithLineSegment(3));
    // The 5 is still stored in the second place, but with a count of 1 only the first is valid.
    // The query must stop at the count and find only 7.
    container.circleResults[0].numberOfIntersectedPoints = 1;
    EXPECT_FALSE(results.IsMyCircleCollided(5));
    EXPECT_TRUE(results.IsMyCircleCollided(7));
    // A count beyond the arrays reads only the four points there are.
    container.circleResults[0].numberOfIntersectedPoints = 1000;
    EXPECT_TRUE(results.IsMyCircleCollided(5));
}

TEST(CollisionResultsHandle, TileMapEntryFilters)
{
    Collision2D::CollisionResults container;
    Collision2D::TMAP_C& contact = container.GetCurrentTileMapResult();
    // The cases below show the order of the arguments: id, cell x, cell y, side, hot spot. Entries
    // 0 and 1 differ only in cell x; entry 2 differs from entry 0 in everything but cell x.
    contact.AddStaticEntry(4, 3, 0, 1, 2);
    contact.AddStaticEntry(4, 4, 0, 1, 2);
    contact.AddStaticEntry(6, 3, 1, 2, 0);
    Collision2D::TMAP_DATA entry;
    entry.id = 9;
    entry.cellX = 3;
    contact.AddNewEntry(entry);
    container.AdvanceTileMapResult();
    const CollisionResults results(&container);

    struct Case {
        const char* what;
        std::function<bool(std::vector<std::uint8_t>&)> query;
        std::vector<std::uint8_t> expected;
    };
    // In these queries 255 fits any id and -1 any cell or hot spot; for the rectangle form 0 fits
    // any side. The last two numbers are the contact and the entry to start from. Results are
    // positions in the full list: starting from entry 1, cell x 3 gives 2, not 1.
    const std::vector<Case> cases = {
        {"cellX 3 from 0", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(255, 3, -1, 0, 0, 0, l); }, {0, 2}},
        {"cellX 3 from 1", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(255, 3, -1, 0, 0, 1, l); }, {2}},
        {"id 4", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(4, -1, -1, 0, 0, 0, l); }, {0, 1}},
        {"side 2", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(255, -1, -1, 2, 0, 0, l); }, {2}},
        {"cellY 1", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(255, -1, 1, 0, 0, 0, l); }, {2}},
        {"hot spot 2", [&](auto& l) { return results.GetTileMapStaticEntries_UsingHotSpot(255, 2, -1, -1, 0, 0, l); }, {0, 1}},
        {"nothing matches", [&](auto& l) { return results.GetTileMapStaticEntries_UsingHotSpot(5, -1, -1, -1, 0, 0, l); }, {}},
        {"new entries", [&](auto& l) { return results.GetTileMapNewEntries_UsingBoundingRectangle(9, 3, -1, 0, 0, 0, l); }, {0}},
        {"new entries by hot spot", [&](auto& l) { return results.GetTileMapNewEntries_UsingHotSpot(255, 0, 3, 0, 0, 0, 0, l); }, {0}},
        {"contact past the count", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(255, 3, -1, 0, 1, 0, l); }, {}},
        {"start past the end", [&](auto& l) { return results.GetTileMapStaticEntries_UsingBoundingRectangle(255, -1, -1, 0, 0, 7, l); }, {}},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, so nothing from the query before can count as a match.
        std::vector<std::uint8_t> list;
        // The return value says whether the list holds anything, so both are checked against the
        // same expectation.
        EXPECT_EQ(c.query(list), !c.expected.empty()) << c.what;
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Physics contacts.

TEST_F(CollisionQueryTest, ContactsFollowBodiesThenRecordsThenSegmentsThenCircles)
{
    StartWithLayer();
    // The objects are 1000 units apart, so the pass finds no contact between them and the records
    // about the pair are those written below.
    GameObject* a = AddObject("a", m_box.get(), 1, -500.0f, 300.0f, true);
    GameObject* b = AddObject("b", m_box.get(), 1, 500.0f, 300.0f, true);
    Pass();

    Collision2D::CollisionResults& ra = ResultsOf(a);
    Collision2D::DGEO_C& ab = ra.GetCurrentGeometryResult();
    // The id ties the record to B. From it the builder finds the partner's game object and body.
    ab.id = b->GetCollisionId();
    ab.contactPosition = Math::Vector2D(1.0f, 1.0f);
    // Two segment points at x 10 and 11, then one circle point at x 20, all in A's single record
    // about B.
    FillShape(ab.GetCurrentLineSegment(), 2, 10.0f, 0.5f);
    ab.AdvanceLineSegment();
    FillShape(ab.GetCurrentCircle(), 1, 20.0f, 0.25f);
    ab.AdvanceCircle();
    ra.AdvanceGeometryResult();
    // Written before the segment: the order comes from the kind, not the writing.
    FillShape(ra.GetCurrentCircleResult(), 1, 40.0f, 0.125f);
    ra.GetCurrentCircleResult().contactPosition = Math::Vector2D(4.0f, 4.0f);
    ra.AdvanceCircleResult();
    FillShape(ra.GetCurrentLineSegmentResult(), 1, 30.0f, 1.0f);
    ra.GetCurrentLineSegmentResult().contactPosition = Math::Vector2D(3.0f, 3.0f);
    ra.AdvanceLineSegmentResult();

    Collision2D::CollisionResults& rb = ResultsOf(b);
    // B gets two records about A, at (7, 7) and (8, 8), and only the second has a shape. That
    // shows which of them supplies B's position for A's contacts.
    for (float position : {7.0f, 8.0f}) {
        Collision2D::DGEO_C& ba = rb.GetCurrentGeometryResult();
        ba.id = a->GetCollisionId();
        ba.contactPosition = Math::Vector2D(position, position);
        // The counts are set to zero by hand so that the record starts without shapes, whatever
        // the slot held before.
        ba.currentLineSegmentsNumber = 0;
        ba.currentCirclesNumber = 0;
        if (position == 8.0f) {
            FillShape(ba.GetCurrentCircle(), 1, 50.0f, 2.0f);
            ba.AdvanceCircle();
        }
        rb.AdvanceGeometryResult();
    }

    const std::vector<Physics2D::Contact*> contacts = Build();
    // One contact per point: A gives two from the segment, one from the circle and one each from
    // the static segment and the static circle; B gives one more.
    ASSERT_EQ(contacts.size(), 6u);
    // The x values spell out the order: A's pair segments, A's pair circles, A's static segments,
    // A's static circles, and only then B's records. The solver works from this list, so a change
    // of order here is a change of behaviour.
    const float expectedX[] = {10.0f, 11.0f, 20.0f, 30.0f, 40.0f, 50.0f};
    for (std::size_t i = 0; i < contacts.size(); ++i)
        EXPECT_FLOAT_EQ(contacts[i]->GetPoint().x, expectedX[i]) << "contact " << i;
    Physics2D::RigidBody* bodyA = Physics().GetRigidBody(a->GetPhysicsId());
    Physics2D::RigidBody* bodyB = Physics().GetRigidBody(b->GetPhysicsId());
    Physics2D::RigidBody* staticBody = Physics().GetOwnStaticBody();

    // A against B: B's point is B's last record about A.
    EXPECT_EQ(contacts[0]->GetBody1(), bodyA);
    EXPECT_EQ(contacts[0]->GetBody2(), bodyB);
    EXPECT_TRUE(contacts[0]->IsDynamicPair());
    EXPECT_EQ(contacts[0]->GetPosition1(), Math::Vector2D(1.0f, 1.0f));
    // (8, 8) is the later of B's two records. (7, 7) here would mean that the search stops at the
    // first match.
    EXPECT_EQ(contacts[0]->GetPosition2(), Math::Vector2D(8.0f, 8.0f));
    EXPECT_FLOAT_EQ(contacts[0]->GetRestitution(), 0.3f);
    EXPECT_FLOAT_EQ(contacts[0]->GetFriction(), 0.5f);
    // Static segment, then static circle, against the static body.
    for (int i : {3, 4}) {
        EXPECT_EQ(contacts[static_cast<std::size_t>(i)]->GetBody1(), bodyA) << i;
        EXPECT_EQ(contacts[static_cast<std::size_t>(i)]->GetBody2(), staticBody) << i;
        EXPECT_FALSE(contacts[static_cast<std::size_t>(i)]->IsDynamicPair()) << i;
        EXPECT_EQ(contacts[static_cast<std::size_t>(i)]->GetPosition2(), Math::Vector2D()) << i;
    }
    EXPECT_EQ(contacts[3]->GetPosition1(), Math::Vector2D(3.0f, 3.0f));
    EXPECT_EQ(contacts[4]->GetPosition1(), Math::Vector2D(4.0f, 4.0f));
    // Then B's side, with A's contact position.
    EXPECT_EQ(contacts[5]->GetBody1(), bodyB);
    EXPECT_EQ(contacts[5]->GetBody2(), bodyA);
    EXPECT_EQ(contacts[5]->GetPosition2(), Math::Vector2D(1.0f, 1.0f));

    // Every contact asked the hook with the defaults and the partner (null for static shapes).
    ASSERT_EQ(m_contactGame->asked.size(), 6u);
    EXPECT_EQ(m_contactGame->asked[0].b, b);
    EXPECT_EQ(m_contactGame->asked[3].b, nullptr);
    EXPECT_EQ(m_contactGame->asked[5].a, b);
    for (const ContactGame::Question& question : m_contactGame->asked) {
        EXPECT_FLOAT_EQ(question.restitution, 0.3f);
        EXPECT_FLOAT_EQ(question.friction, 0.5f);
    }

    // The hook decides: no contact, one-way contacts on the static body, its own coefficients.
    m_contactGame->hook = [](GameObject*, GameObject* other, float&, float&) { return other == nullptr; };
    EXPECT_EQ(Build().size(), 2u) << "only the static ones";
    // Building only reads the results. That is why the same records can be built from again and
    // again in this test.
    EXPECT_EQ(ResultsOf(a).GetGeometriesNumber(), 1) << "the collision results stay";
    m_contactGame->hook = [](GameObject*, GameObject*, float& restitution, float& friction) {
        // The hook has no argument for this, so it sets a flag outside itself that the builder
        // reads after the answer. The contact is then made against the static body although the
        // partner is B.
        Brightloom::SetOneWayCollision(true);
        restitution = 0.9f;
        friction = 0.1f;
        return true;
    };
    const std::vector<Physics2D::Contact*> oneWay = Build();
    ASSERT_EQ(oneWay.size(), 6u);
    EXPECT_EQ(oneWay[0]->GetBody2(), staticBody);
    EXPECT_EQ(oneWay[5]->GetBody2(), staticBody);
    EXPECT_FLOAT_EQ(oneWay[0]->GetRestitution(), 0.9f);
    EXPECT_FLOAT_EQ(oneWay[0]->GetFriction(), 0.1f);
    // The flag is cleared before each question, not left from the last.
    m_contactGame->hook = nullptr;
    // With the hook gone the base class answers and leaves the flag alone, so the first contact is
    // between the two bodies again.
    EXPECT_EQ(Build()[0]->GetBody2(), bodyB);
}

TEST_F(CollisionQueryTest, TouchingBodiesGiveContactsFromBothSides)
{
    StartWithLayer();
    // Circles of radius 10 with centres 15 apart overlap from the start, so real passes write the
    // records here and no test code does.
    GameObject* a = AddObject("a", m_ball.get(), 1, 0.0f, 0.0f, true);
    GameObject* b = AddObject("b", m_ball.get(), 1, 15.0f, 0.0f, true);
    Pass();
    // Cleared between the frames, so only the second frame's questions are looked at.
    m_contactGame->asked.clear();
    Pass();
    ASSERT_TRUE(a->GetCollisionResults().IsCollidedWithSprite("b", true));
    ASSERT_TRUE(b->GetCollisionResults().IsCollidedWithSprite("a", true));
    bool fromA = false;
    bool fromB = false;
    // Looks for each direction somewhere in the list; how many questions there are and in which
    // order is not part of this test.
    for (const ContactGame::Question& question : m_contactGame->asked) {
        fromA = fromA || (question.a == a && question.b == b);
        fromB = fromB || (question.a == b && question.b == a);
    }
    EXPECT_TRUE(fromA);
    EXPECT_TRUE(fromB);
}

TEST_F(CollisionQueryTest, AContactWithAnOwnerlessObjectIsAgainstStaticGeometry)
{
    StartWithLayer();
    GameObject* a = AddObject("a", m_box.get(), 1, 0.0f, 0.0f, true);
    Pass();
    // Put straight into the collision engine with no game object behind it, so its id is valid but
    // leads to no owner.
    auto* stray = VW_NEW(Test) Collision2D::DynamicObject();
    const Collision2D::CollisionId strayId =
        Collision().AddObject(stray, m_layer->GetCollisionId(), Math::Point2D(300.0f, 300.0f));
    ASSERT_NE(strayId, 0);
    Collision2D::CollisionResults& ra = ResultsOf(a);
    Collision2D::DGEO_C& record = ra.GetCurrentGeometryResult();
    // The record looks like any meeting of two dynamic objects. Only the look-up of the owner
    // tells the builder to treat it as static: no partner in the question, the static body as
    // second body and a zero second position.
    record.id = strayId;
    record.contactPosition = Math::Vector2D(2.0f, 2.0f);
    FillShape(record.GetCurrentCircle(), 1, 10.0f, 0.5f);
    record.AdvanceCircle();
    ra.AdvanceGeometryResult();

    const std::vector<Physics2D::Contact*> contacts = Build();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0]->GetBody2(), Physics().GetOwnStaticBody());
    EXPECT_FALSE(contacts[0]->IsDynamicPair());
    EXPECT_EQ(contacts[0]->GetPosition2(), Math::Vector2D());
    EXPECT_EQ(m_contactGame->asked.at(0).b, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Static shapes of a layer.

class TempFile {
public:
    explicit TempFile(const std::string& text)
    {
        char name[] = "/tmp/vw_static_collision_XXXXXX";
        // mkstemp() creates the file and writes the real name over the X characters, so the name
        // may be copied only after this call.
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        m_path = name;
        // Binary mode keeps the line ends exactly as the test gives them. The stream is a
        // temporary and closes at the end of the statement, so the whole text is in the file when
        // the constructor returns.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST_F(CollisionQueryTest, LayerReadsCollisionFilesWholeOrNotAtAll)
{
    StartWithLayer();
    Collision2D::CollisionLayer* layer = Collision().GetLayer(m_layer->GetCollisionId());
    ASSERT_NE(layer, nullptr);
    // Counts are compared with this start value, and the first new shape has it as its index. The
    // test so does not depend on what the layer holds already.
    const std::int32_t circles0 = layer->GetCircleCount();
    const std::int32_t segments0 = layer->GetSegmentCount();

    // Mixes blanks around the commas, CRLF line ends and a z value of 259. A segment has six
    // fields, two end points, z and user id; a circle has five, centre, radius, z and user id.
    TempFile good("Segments 1\r\n10 , 20 , 30 , 40 , 1 , 7\r\nCircles 1\r\n100,200,25,259,9\r\n");
    EXPECT_TRUE(m_layer->ReadInformation_StaticCollision(good.Path()));
    EXPECT_TRUE(m_layer->ReadInformation_StaticCollision(good.Path()));
    EXPECT_EQ(layer->GetSegmentCount(), segments0 + 2) << "read twice, added twice";
    EXPECT_EQ(layer->GetCircleCount(), circles0 + 2);
    const Collision2D::StaticCollisionLineSegment* segment = layer->GetStaticLineSegment(segments0);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->GetLineSegment()->a, Math::Vector2D(10.0f, 20.0f));
    EXPECT_EQ(segment->GetLineSegment()->b, Math::Vector2D(30.0f, 40.0f));
    EXPECT_EQ(segment->GetZCollision(), 1);
    EXPECT_EQ(segment->GetUserId(), 7u);
    const Collision2D::StaticCollisionCircle* circle = layer->GetStaticCircle(circles0);
    ASSERT_NE(circle, nullptr);
    // The z value is kept in eight bits: 259 - 256 = 3.
    EXPECT_EQ(circle->GetZCollision(), 3);
    EXPECT_FLOAT_EQ(circle->GetCircle()->radius, 25.0f);

    // The segment is complete but the circle has three of its five fields. Because the segment
    // must not be added either, the file has to be read to its end before the layer is changed.
    TempFile bad("Segments 1\n10,20,30,40,1,7\nCircles 1\n100,200,25\n");
    EXPECT_FALSE(m_layer->ReadInformation_StaticCollision(bad.Path()));
    EXPECT_FALSE(m_layer->ReadInformation_StaticCollision("/no/such/dir/level0_layer0.txt"));
    EXPECT_EQ(layer->GetSegmentCount(), segments0 + 2) << "a refused file adds nothing";
    EXPECT_EQ(layer->GetCircleCount(), circles0 + 2);

    // A layer without a collision layer adds nothing.
    Core::Ptr<Brightloom::Layer> bare(VW_NEW(Test) Brightloom::Layer());
    EXPECT_EQ(bare->AddStaticCircle(Math::Vector2D(), 1.0f, 0, 0), 0);
}

// Through the whole frame: a ball under gravity falls onto a floor read from a collision file,
// comes to rest on it and stays there.
TEST_F(CollisionQueryTest, BallDroppedOnAFloorFromAFileComesToRest)
{
    StartWithLayer();
    // A level floor at y = -100, wide enough that the ball cannot leave it, with user id 1 for the
    // contact query below.
    TempFile floor("Segments 1\r\n-600,-100,600,-100,0,1\r\nCircles 0\r\n");
    ASSERT_TRUE(m_layer->ReadInformation_StaticCollision(floor.Path()));
    GameObject* ball = AddObject("ball", m_ball.get(), 1, 0.0f, -40.0f, true);
    ASSERT_TRUE(ball->AddForce(VW_NEW(Test) Physics2D::GravityForce(Math::Vector2D(0.0f, -1.0f), 200.0f)));

    // The centre of a ball of radius 10 rests 10 above the floor, at -90. It starts at -40, so it
    // falls 50 units.
    const float resting = -100.0f + 10.0f;
    bool touched = false;
    for (int frame = 0; frame < 125; ++frame) {
        Pass(16.0);
        // Collected over all frames, since a ball that bounces or settles need not be in contact
        // in the last one.
        touched = touched || ball->GetCollisionResults().IsCollidedWithLineSegment(1);
    }
    EXPECT_TRUE(touched);
    // 125 frames of 16 ms are 2 s. The test stops here on failure, because the second loop is only
    // of use for a ball that already lies still.
    ASSERT_NEAR(ball->GetPositionY(), resting, 2.0f) << "at rest after 2 s";
    float lowest = ball->GetPositionY();
    float highest = lowest;
    // Another 625 frames, or 10 s. Keeping the lowest and the highest position catches a slow
    // sinking or a late bounce that a look at the last frame alone would miss.
    for (int frame = 0; frame < 625; ++frame) {
        Pass(16.0);
        lowest = std::min(lowest, ball->GetPositionY());
        highest = std::max(highest, ball->GetPositionY());
    }
    EXPECT_NEAR(lowest, resting, 2.0f);
    EXPECT_NEAR(highest, resting, 2.0f);
    EXPECT_NEAR(ball->GetPositionX(), 0.0f, 1.0f);
}

TEST_F(CollisionQueryTest, LayerScriptRecordsAddShapesAndReadOnlyUnderResources)
{
    StartWithLayer();
    Collision2D::CollisionLayer* layer = Collision().GetLayer(m_layer->GetCollisionId());
    ASSERT_NE(layer, nullptr);
    const std::int32_t circles0 = layer->GetCircleCount();
    const std::int32_t segments0 = layer->GetSegmentCount();
    lua_State* state = GetMainScriptState();
    ASSERT_NE(state, nullptr);
    m_layer->PushToScript(state);
    lua_setglobal(state, "layer");
    // A well-formed file with one segment, so that reading it would show in the segment count.
    TempFile file("S 1 0,0,1,1,0,1 C 0");
    const std::string outside = "layer:ReadInformation_StaticCollision('" + file.Path() + "')";
    // Begins with the resource folder and then climbs out of it, so comparing only the start of
    // the path would let it through. The long brackets keep Lua from treating the backslashes as
    // escapes.
    const std::string escaping = "layer:ReadInformation_StaticCollision([[" + Brightloom::Game::GetDirectory() +
                                 "\\Resources\\..\\..\\" + file.Path().substr(1) + "]])";
    // The shape follows from the argument types: a point and a number make a circle, two points
    // make a segment. The third call has no z value and the fourth no point, and neither adds a
    // shape.
    EXPECT_EQ(TestSupport::RunScriptChunk(state, "layer:AddCollisionData({X = 1, Y = 2}, 5, 2.9, 11)\n"
                                                 "layer:AddCollisionData({X = 0, Y = 0}, {X = 10, Y = 0}, 259)\n"
                                                 "layer:AddCollisionData({X = 0, Y = 0}, 5)\n"
                                                 "layer:AddCollisionData(5, 5, 5)\n"),
              "");
    EXPECT_EQ(TestSupport::RunScriptChunk(state, outside.c_str()), "");
    EXPECT_EQ(TestSupport::RunScriptChunk(state, escaping.c_str()), "");
    ASSERT_EQ(layer->GetCircleCount(), circles0 + 1);
    // One segment comes from the second script call. Each file that was read would have added
    // another.
    ASSERT_EQ(layer->GetSegmentCount(), segments0 + 1) << "neither file was read";
    const Collision2D::StaticCollisionCircle* circle = layer->GetStaticCircle(circles0);
    EXPECT_EQ(circle->GetCircle()->centre, Math::Vector2D(1.0f, 2.0f));
    // The fraction is dropped and not rounded: 2.9 gives 2.
    EXPECT_EQ(circle->GetZCollision(), 2);
    EXPECT_EQ(circle->GetUserId(), 11u);
    const Collision2D::StaticCollisionLineSegment* segment = layer->GetStaticLineSegment(segments0);
    EXPECT_EQ(segment->GetLineSegment()->b, Math::Vector2D(10.0f, 0.0f));
    // As when reading from a file, only the low eight bits stay, so 259 becomes 3. The user id was
    // left out of the call and becomes 0.
    EXPECT_EQ(segment->GetZCollision(), 3);
    EXPECT_EQ(segment->GetUserId(), 0u);
}

} // namespace
