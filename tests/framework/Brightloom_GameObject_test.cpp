// Game objects in their layers: the life cycle the layer gives them, ids, lifetimes, renaming,
// transforms and mounting, and (on a running game) their collision objects and rigid bodies.
#include "Brightloom_GameTestSupport.h"

#include "collision/Collision_Engine.h"
#include "core/Core_File.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "physics/Physics_Engine.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace GameTest;

namespace {

// Shared by every RecordingObject in the file, so hooks from different objects land in one list in
// the order they ran. Tests clear it midway so that a comparison covers only the hooks of the
// calls that follow.
std::vector<std::string> g_events;

// Writes every hook into g_events as "<name>.<hook>".
class RecordingObject : public Brightloom::GameObject {
public:
    // The name is set before the object joins a layer, so the layer's name index files it under
    // this name from the moment it is queued.
    explicit RecordingObject(const std::string& name) { SetName(name); }

    void OnStart() override
    {
        Log("OnStart");
        // The callback runs after the hook is logged, so whatever it sets off appears later in
        // g_events than the hook itself.
        if (onStart)
            onStart();
    }
    void OnEnd() override
    {
        Log("OnEnd");
        if (onEnd)
            onEnd();
    }
    void Update(float dt) override
    {
        (void)dt;
        Log("Update");
    }
    void ApplyColor(float dt) override
    {
        (void)dt;
        Log("ApplyColor");
    }
    void PostUpdate(float dt) override
    {
        (void)dt;
        Log("PostUpdate");
    }
    void PrePhysics(float dt) override
    {
        (void)dt;
        Log("PrePhysics");
    }
    void Cleanup() override
    {
        // Asked before the base class runs, because GameObject::Cleanup is what turns the flag on.
        // Only the first cleanup is logged; later calls still reach the base class but leave no
        // event.
        if (!IsCleanedUp())
            Log("Cleanup");
        GameObject::Cleanup();
    }

    // Optional extra work for a test, such as adding or removing objects while the layer is in the
    // middle of an update. When left empty the hook only logs.
    std::function<void()> onStart;
    std::function<void()> onEnd;

private:
    // The name is read when the hook runs, not when the object is made, so an object renamed while
    // it waits to leave logs its end under the new name.
    void Log(const char* hook) { g_events.push_back(GetName() + "." + hook); }
};

// The returned Ptr keeps the object alive after its layer lets it go, which lets a test still ask
// it for IsDestroyed or its ids. Objects draw their ids in the order of these calls.
Core::Ptr<RecordingObject> MakeObject(const std::string& name)
{
    return Core::Ptr<RecordingObject>(VW_NEW(Test) RecordingObject(name));
}

class GameObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ids start again at 0 for each test, so an object's id equals its place in the order of
        // creation. Tests that compare literal ids, or that use a place in a vector as an id,
        // depend on this.
        g_events.clear();
        Core::ResetProcessState();
    }
    // Built with the fixture, before SetUp runs. Tests that need a layer of their own make another
    // one.
    Core::Ptr<Brightloom::Layer> layer{VW_NEW(Test) Brightloom::Layer(0.0f)};
};

// Takes a tolerance because a turn goes through sine and cosine, so a coordinate that should be 0
// after 90 degrees can come out as a tiny non-zero number.
void ExpectNear(const Math::Point2D& actual, float x, float y, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
}

// ---------------------------------------------------------------------------------------------
// Life in a layer

TEST_F(GameObjectTest, LayerEdgeCases)
{
    // One scenario: act drives a new layer, and events is the complete log expected when act
    // returns. A hook too many, one missing or two swapped all fail the comparison.
    struct Case {
        const char* name;
        std::function<void(Brightloom::Layer&)> act;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"added twice is queued once",
         [](Brightloom::Layer& l) {
             auto a = MakeObject("a");
             l.AddGameObject(a.Get());
             l.AddGameObject(a.Get());
             EXPECT_EQ(l.GetAdditionQueueLength(), 1u);
             l.Update(0.1f);
         },
         {"a.OnStart", "a.Update", "a.ApplyColor"}},
        {"added and removed in one update",
         [](Brightloom::Layer& l) {
             auto a = MakeObject("a");
             l.AddGameObject(a.Get());
             // The object is still in the addition queue here. One update takes it in and lets it
             // go again, so OnStart is paired with OnEnd and Cleanup, but no Update or ApplyColor
             // comes between them.
             l.RemoveGameObject(a.Get());
             l.Update(0.1f);
             EXPECT_TRUE(a->IsDestroyed());
             EXPECT_EQ(l.GetGameObjectsCount(), 0u);
         },
         {"a.OnStart", "a.OnEnd", "a.Cleanup"}},
        {"an object added from OnStart starts in the same update",
         [](Brightloom::Layer& l) {
             auto a = MakeObject("a");
             auto b = MakeObject("b");
             // The lambda holds b through a Ptr copy, so b lives at least as long as a keeps the
             // callback. The expected log shows both objects started before either gets its first
             // Update, so the layer goes on taking in additions until its queue is empty.
             a->onStart = [&l, b] { l.AddGameObject(b.Get()); };
             l.AddGameObject(a.Get());
             l.Update(0.1f);
         },
         {"a.OnStart", "b.OnStart", "a.Update", "a.ApplyColor", "b.Update", "b.ApplyColor"}},
        {"passes run in creation order whatever the order of additions",
         [](Brightloom::Layer& l) {
             auto first = MakeObject("first");
             auto second = MakeObject("second");
             // Added in the reverse of the creation order, so a pass that followed the order of
             // additions would put second in front and fail.
             l.AddGameObject(second.Get());
             l.AddGameObject(first.Get());
             l.Update(0.1f);
             // The first update also logs both OnStart calls; they are dropped because this case
             // is about the passes that repeat. In the log that remains, Update and ApplyColor run
             // as a pair for one object before the next object's turn, while PostUpdate and
             // PrePhysics are separate passes.
             g_events.clear();
             l.Update(0.1f);
             l.PostUpdateObjects(0.1f);
             l.PrePhysicsObjects(0.1f);
             // Ends the objects without cleaning them up: OnEnd is logged for both and no Cleanup
             // follows.
             l.EndGameObjects();
         },
         {"first.Update", "first.ApplyColor", "second.Update", "second.ApplyColor", "first.PostUpdate",
          "second.PostUpdate", "first.PrePhysics", "second.PrePhysics", "first.OnEnd", "second.OnEnd"}},
        {"a removed object cannot be added again",
         [](Brightloom::Layer& l) {
             auto a = MakeObject("a");
             l.AddGameObject(a.Get());
             l.Update(0.1f);
             l.RemoveGameObject(a.Get());
             l.Update(0.1f);
             // A second layer that has never seen the object refuses it as well, so the refusal
             // depends on the state of the object and not on what one layer remembers.
             Core::Ptr<Brightloom::Layer> other(VW_NEW(Test) Brightloom::Layer(0.0f));
             other->AddGameObject(a.Get());
             l.AddGameObject(a.Get());
             EXPECT_EQ(other->GetAdditionQueueLength(), 0u);
             EXPECT_EQ(l.GetAdditionQueueLength(), 0u);
         },
         {"a.OnStart", "a.Update", "a.ApplyColor", "a.OnEnd", "a.Cleanup"}},
        {"destroy asks the layer once and ends the object at the next update",
         [](Brightloom::Layer& l) {
             auto a = MakeObject("a");
             l.AddGameObject(a.Get());
             l.Update(0.1f);
             a->Destroy();
             a->Destroy();
             // Destroy only queues the object. The second call finds the request already made, so
             // the queue stays at one entry and OnEnd runs once.
             EXPECT_EQ(l.GetRemovalQueueLength(), 1u);
             l.Update(0.1f);
         },
         {"a.OnStart", "a.Update", "a.ApplyColor", "a.OnEnd", "a.Cleanup"}},
        {"removed twice before an update is ended once",
         [](Brightloom::Layer& l) {
             auto a = MakeObject("a");
             l.AddGameObject(a.Get());
             l.Update(0.1f);
             g_events.clear();
             l.RemoveGameObject(a.Get());
             l.RemoveGameObject(a.Get());
             l.Update(0.1f);
         },
         {"a.OnEnd", "a.Cleanup"}},
    };
    for (const Case& c : cases) {
        g_events.clear();
        // Each case gets its own layer, so objects left in by one case cannot log into the next.
        // Ids keep rising from case to case, which does no harm because the cases depend on the
        // order of ids and not on their values.
        Core::Ptr<Brightloom::Layer> fresh(VW_NEW(Test) Brightloom::Layer(0.0f));
        c.act(*fresh);
        EXPECT_EQ(g_events, c.events) << c.name;
        // Comes after the comparison because cleaning the layer logs a Cleanup for each object
        // still in it, and those events are not part of the expected lists.
        fresh->Cleanup();
    }
}

TEST_F(GameObjectTest, CountsNameIndexAndRenaming)
{
    // Both objects share a name on purpose: a name maps to a list, kept here in the order the
    // objects were added.
    auto a = MakeObject("gem");
    auto b = MakeObject("gem");
    layer->AddGameObject(a.Get());
    layer->AddGameObject(b.Get());
    std::vector<Brightloom::GameObject*> found;

    // Queued objects are in the name index but not yet counted.
    EXPECT_EQ(layer->GetGameObjectsCount(), 0u);
    layer->GetGameObjectsByName("gem", found);
    EXPECT_EQ(found, (std::vector<Brightloom::GameObject*>{a.Get(), b.Get()}));
    layer->Update(0.0f);
    EXPECT_EQ(layer->GetGameObjectsCount(), 2u);

    a->SetName("ruby");
    // found still holds both objects from the earlier lookup. The expected single entry shows that
    // a lookup replaces the contents of the vector and does not append to them.
    layer->GetGameObjectsByName("gem", found);
    EXPECT_EQ(found, (std::vector<Brightloom::GameObject*>{b.Get()}));
    layer->GetGameObjectsByName("ruby", found);
    EXPECT_EQ(found, (std::vector<Brightloom::GameObject*>{a.Get()}));
    layer->GetGameObjects(found);
    EXPECT_EQ(found, (std::vector<Brightloom::GameObject*>{a.Get(), b.Get()})) << "the id map is not touched";

    // Renaming to the current name leaves the order of the name's list alone.
    b->SetName("ruby");
    // a has been in the ruby list since its first rename and b has just joined behind it. If this
    // call took a out and put it back, the list would read b, a.
    a->SetName("ruby");
    layer->GetGameObjectsByName("ruby", found);
    EXPECT_EQ(found, (std::vector<Brightloom::GameObject*>{a.Get(), b.Get()}));

    // A queued removal leaves the name index at once, the id map at the next update.
    layer->RemoveGameObject(a.Get());
    layer->GetGameObjectsByName("ruby", found);
    EXPECT_EQ(found, (std::vector<Brightloom::GameObject*>{b.Get()}));
    EXPECT_EQ(layer->GetGameObjectsCount(), 2u);
    layer->Update(0.0f);
    EXPECT_EQ(layer->GetGameObjectsCount(), 1u);
    // found holds b at this point, so the empty result means an unknown name clears the vector as
    // well.
    layer->GetGameObjectsByName("unknown", found);
    EXPECT_TRUE(found.empty());
}

// Six objects of one name; each step acts and then the lists of every name hold these objects (by
// their place in `made`), in this order.
TEST_F(GameObjectTest, NameListsKeepTheirOrderThroughRemovalsRenamesAndIdClashes)
{
    // A place in this vector doubles as the object's id for the first seven objects. The Ptrs keep
    // removed objects alive, so later steps can still rename and inspect them.
    std::vector<Core::Ptr<RecordingObject>> made;
    auto add = [&made, this] {
        made.push_back(MakeObject("bullet"));
        layer->AddGameObject(made.back().Get());
    };
    for (int i = 0; i < 6; ++i)
        add();
    layer->Update(0.0f);
    using Lists = std::map<std::string, std::vector<int>>;
    // Only the names given in lists are checked after a step. An empty list states that nothing
    // may be found under that name.
    struct Step {
        const char* what;
        std::function<void()> act;
        Lists lists;
    };
    // The steps build on one another, since each starts from the layer the previous one left.
    // Moving or dropping one changes the lists expected from all that follow.
    const Step steps[] = {
        {"one from the middle leaves", [&] { layer->RemoveGameObject(made[2].Get()); },
         {{"bullet", {0, 1, 3, 4, 5}}}},
        {"removed twice, then renamed while it waits to leave: it comes back under no name",
         [&] {
             // Object 2 already left the name list in the step before and only waits for the next
             // update. Neither the second removal nor the rename may put it back into the index,
             // so gone stays empty.
             layer->RemoveGameObject(made[2].Get());
             made[2]->SetName("gone");
         },
         {{"bullet", {0, 1, 3, 4, 5}}, {"gone", {}}}},
        {"let go, once",
         [&] {
             // The update works off the removal queue. The object was queued twice, yet OnEnd is
             // logged once, and under the name it took while waiting.
             layer->Update(0.0f);
             EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "gone.OnEnd"), 1);
         },
         {{"bullet", {0, 1, 3, 4, 5}}, {"gone", {}}}},
        {"renamed away", [&] { made[4]->SetName("shell"); }, {{"bullet", {0, 1, 3, 5}}, {"shell", {4}}}},
        {"renamed back: listed last", [&] { made[4]->SetName("bullet"); },
         {{"bullet", {0, 1, 3, 5, 4}}, {"shell", {}}}},
        {"the first and the last leave",
         [&] {
             // The list is 0, 1, 3, 5, 4 at this point because object 4 was renamed away and back,
             // so these two calls take its two ends and leave 1, 3, 5.
             layer->RemoveGameObject(made[0].Get());
             layer->RemoveGameObject(made[4].Get());
         },
         {{"bullet", {1, 3, 5}}}},
        {"a newcomer is listed last while it waits to come in", add, {{"bullet", {1, 3, 5, 6}}}},
        {"a newcomer with the id of one in the middle",
         [&] {
             // Restarts the ids and uses up 0, 1 and 2 on throwaway objects, so the next one made,
             // at place 7, gets id 3 like the object at place 3. Until the next update both are
             // listed under bullet, so the index has to tell objects apart by more than their id.
             Brightloom::GameObject::ResetIdCounter();
             std::vector<Core::Ptr<RecordingObject>> skipped;
             while (skipped.size() < made[3]->GetID())
                 skipped.push_back(MakeObject("unused"));
             add();
             ASSERT_EQ(made[7]->GetID(), made[3]->GetID());
         },
         {{"bullet", {1, 3, 5, 6, 7}}}},
        {"takes its place in the id map and ends it", [&] { layer->Update(0.0f); },
         {{"bullet", {1, 5, 6, 7}}}},
        {"all leave", [&] {
             // The order of removal differs from the order of the list, so entries leave from the
             // middle, the front and the back in turn.
             for (int i : {6, 1, 7, 5})
                 layer->RemoveGameObject(made[static_cast<std::size_t>(i)].Get());
             layer->Update(0.0f);
         },
         {{"bullet", {}}}},
    };
    std::vector<Brightloom::GameObject*> found;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared per step so that a step counting events sees only those it caused itself.
        g_events.clear();
        step.act();
        for (const auto& [name, indexes] : step.lists) {
            std::vector<Brightloom::GameObject*> expected;
            for (int i : indexes)
                expected.push_back(made[static_cast<std::size_t>(i)].Get());
            // The whole list is compared and not just its members, because the order within a name
            // is what the test guards.
            layer->GetGameObjectsByName(name, found);
            EXPECT_EQ(found, expected) << name;
        }
    }
    EXPECT_TRUE(made[2]->IsDestroyed());
    EXPECT_TRUE(made[3]->IsDestroyed());
    EXPECT_EQ(layer->GetGameObjectsCount(), 0u);
}

// A saved layer lists each name's objects in the order the layer did after removals and renames,
// and saves again to the same bytes.
TEST_F(GameObjectTest, ALoadedLayerListsEachNameInTheSavedOrder)
{
    std::vector<Core::Ptr<RecordingObject>> made;
    for (int i = 0; i < 8; ++i) {
        // Places 3 and 7 are named gem and the other six bullet.
        made.push_back(MakeObject(i % 4 == 3 ? "gem" : "bullet"));
        layer->AddGameObject(made.back().Get());
    }
    layer->Update(0.0f);
    // From here the bullet list goes from 0, 1, 2, 4, 5, 6 to 0, 2, 4, 6 by the removals, then to
    // 0, 4, 6, 2 as object 2 is renamed away and back, and finally to 4, 6, 2 when object 0
    // becomes a gem. Object 0 joins the gems last, giving 3, 7, 0.
    layer->RemoveGameObject(made[1].Get());
    layer->RemoveGameObject(made[5].Get());
    made[2]->SetName("shell");
    made[2]->SetName("bullet");
    layer->Update(0.0f);
    made[0]->SetName("gem");
    // Compares by id because a loaded layer holds other objects than the saved one, so pointers
    // could not match.
    auto ids = [](const Brightloom::Layer& of, const std::string& name) {
        std::vector<Brightloom::GameObject*> found;
        of.GetGameObjectsByName(name, found);
        std::vector<std::uint32_t> out;
        for (Brightloom::GameObject* object : found)
            out.push_back(object->GetID());
        return out;
    };
    // Neither list is in id order. A loader that rebuilt the index by walking the objects by id
    // would give 2, 4, 6 and 0, 3, 7 and be caught by the comparison further down.
    ASSERT_EQ(ids(*layer, "bullet"), (std::vector<std::uint32_t>{4, 6, 2}));
    ASSERT_EQ(ids(*layer, "gem"), (std::vector<std::uint32_t>{3, 7, 0}));

    Core::MemoryFile saved;
    saved.WriteObject(layer.Get());
    const Core::ByteBuffer& buffer = saved.GetBuffer();
    // Kept as a separate copy because it serves twice: as the input to load from and as the
    // reference for the second save.
    const std::vector<std::uint8_t> bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
    Core::MemoryFile input(bytes.data(), static_cast<int>(bytes.size()));
    Core::Ptr<Brightloom::Layer> loaded(input.ReadObject<Brightloom::Layer>());
    // Loading is checked in two ways, for a missing object and for an error recorded by the file.
    // Both stop the test, since the lookups below need a complete layer.
    ASSERT_TRUE(loaded) << input.GetError();
    ASSERT_FALSE(input.HasFailed()) << input.GetError();
    for (const char* name : {"bullet", "gem"})
        EXPECT_EQ(ids(*loaded, name), ids(*layer, name)) << name;

    Core::MemoryFile again;
    again.WriteObject(loaded.Get());
    const Core::ByteBuffer& againBuffer = again.GetBuffer();
    EXPECT_EQ(std::vector<std::uint8_t>(againBuffer.GetData(), againBuffer.GetData() + againBuffer.GetSize()), bytes);

    // The loaded index drops what leaves it as the layer's own does.
    std::vector<Brightloom::GameObject*> loadedBullets;
    loaded->GetGameObjectsByName("bullet", loadedBullets);
    ASSERT_EQ(loadedBullets.size(), 3u);
    // The entry in the middle has id 6, so the list must close up to 4, 2 without any update of
    // the layer.
    loaded->QueueGameObjectRemoval(loadedBullets[1]);
    EXPECT_EQ(ids(*loaded, "bullet"), (std::vector<std::uint32_t>{4, 2}));
    loaded->Cleanup();
}

TEST_F(GameObjectTest, LifetimeRunsOutAfterItsLastFullFrame)
{
    auto a = MakeObject("a");
    // At 0.5 per frame the age reaches exactly 2.0 in the fourth frame, and that frame still gets
    // its Update and ApplyColor. The lifetime counts as over only when a further frame would take
    // the age past it, so the fifth frame is the silent one.
    a->SetLifeTime(2.0f);
    layer->AddGameObject(a.Get());
    layer->Update(0.0f); // taken in; the frame time 0 does not age it
    const std::vector<std::string> perFrame{"a.Update", "a.ApplyColor"};
    for (int frame = 1; frame <= 4; ++frame) {
        g_events.clear();
        layer->Update(0.5f);
        EXPECT_EQ(g_events, perFrame) << "frame " << frame;
        EXPECT_FLOAT_EQ(a->GetAge(), 0.5f * static_cast<float>(frame));
        EXPECT_FALSE(a->IsDestroyRequested());
    }
    g_events.clear();
    layer->Update(0.5f);
    EXPECT_TRUE(g_events.empty()) << "neither Update nor ApplyColor in the frame it runs out";
    EXPECT_TRUE(a->IsDestroyRequested());
    // The request was made while the previous update was running, so the object is ended one
    // update later, through the same removal path as an explicit Destroy.
    layer->Update(0.5f);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a.OnEnd", "a.Cleanup"}));

    // No lifetime is set and no layer is involved: FrameUpdate is called directly. The age stays 0
    // because it is counted only for objects that have a lifetime.
    auto forever = MakeObject("forever");
    for (int frame = 0; frame < 10; ++frame)
        forever->FrameUpdate(1.0f);
    EXPECT_EQ(forever->GetAge(), 0.0f);
}

TEST_F(GameObjectTest, IdsAfterAResetAndOfCopies)
{
    Core::ResetProcessState();
    Core::Ptr<Brightloom::GameObject> a(VW_NEW(Test) Brightloom::GameObject());
    Core::Ptr<Brightloom::GameObject> b(VW_NEW(Test) Brightloom::GameObject());
    EXPECT_EQ(a->GetID(), 0u);
    EXPECT_EQ(b->GetID(), 1u);
    a->SetName("source");
    a->SetPositionXY(3.0f, 4.0f);
    // The copy takes over the name and position but draws the next id from the counter. With a at
    // 0 and b at 1, it gets 2.
    Core::Ptr<Brightloom::GameObject> copy(static_cast<Brightloom::GameObject*>(a->Clone()));
    EXPECT_EQ(copy->GetID(), 2u);
    EXPECT_EQ(copy->GetName(), "source");
    EXPECT_EQ(copy->GetPosition(), a->GetPosition());
    EXPECT_EQ(copy->GetLayer(), nullptr);

    // Without a game there is no network server; the component manager is made all the same.
    EXPECT_FALSE(a->CreateComponentManager(nullptr));
    EXPECT_NE(a->GetComponentManager(), nullptr);
}

TEST_F(GameObjectTest, AnIdTakenTwiceEndsTheEarlierHolder)
{
    auto first = MakeObject("first");
    layer->AddGameObject(first.Get());
    layer->Update(0.0f);
    // Ids restart while the layer still holds the object numbered 0.
    Core::ResetProcessState();
    // Gets id 0 again, the key under which the layer still files first. Taking second in must end
    // the earlier holder and not merely overwrite its entry, or first would never see OnEnd or
    // Cleanup.
    auto second = MakeObject("second");
    ASSERT_EQ(second->GetID(), first->GetID());
    g_events.clear();
    layer->AddGameObject(second.Get());
    layer->Update(0.0f);
    // The whole end of the earlier holder comes before the newcomer's OnStart, so the two are
    // never both active under one id.
    EXPECT_EQ(g_events, (std::vector<std::string>{"first.OnEnd", "first.Cleanup", "second.OnStart", "second.Update",
                                                  "second.ApplyColor"}));
    EXPECT_TRUE(first->IsDestroyed());
    std::vector<Brightloom::GameObject*> found;
    // The replaced object has to leave the name index too, and its name differs from the
    // newcomer's, so the list for it must be empty.
    layer->GetGameObjectsByName("first", found);
    EXPECT_TRUE(found.empty());
}

TEST_F(GameObjectTest, LevelPassesWalkLayersInIndexOrderAndCleanUpOnce)
{
    Core::Ptr<Brightloom::Level> level(VW_NEW(Test) Brightloom::Level());
    Core::Ptr<Brightloom::Layer> back(VW_NEW(Test) Brightloom::Layer(0.0f));
    Core::Ptr<Brightloom::Layer> front(VW_NEW(Test) Brightloom::Layer(0.0f));
    level->AddLayer(back.Get());
    level->AddLayer(front.Get());
    auto late = MakeObject("late");  // created first, in the second layer
    auto early = MakeObject("early");
    // The object with the lower id goes into the second layer, and that layer is filled first. An
    // order by id or by time of addition would put late in front; only the order of the layers
    // gives early first.
    front->AddGameObject(late.Get());
    back->AddGameObject(early.Get());
    level->FrameUpdate(0.1f);
    g_events.clear();
    level->FrameUpdate(0.1f);
    level->PostUpdateObjects(0.1f);
    level->EndGameObjects();
    EXPECT_EQ(g_events, (std::vector<std::string>{"early.Update", "early.ApplyColor", "late.Update", "late.ApplyColor",
                                                  "early.PostUpdate", "late.PostUpdate", "early.OnEnd", "late.OnEnd"}));
    std::vector<Brightloom::GameObject*> objects;
    level->GetGameObjects(objects);
    // EndGameObjects has already run, yet both objects are still listed: ending them does not take
    // them out of their layers.
    EXPECT_EQ(objects, (std::vector<Brightloom::GameObject*>{early.Get(), late.Get()}));

    g_events.clear();
    // Called twice in a row to show that the second call finds nothing left to do: two Cleanup
    // events in all and no layers.
    level->Cleanup();
    level->Cleanup();
    EXPECT_EQ(g_events, (std::vector<std::string>{"early.Cleanup", "late.Cleanup"}));
    EXPECT_EQ(level->GetLayersCount(), 0u);
    // Drops the test's references to the level and then to its layers. The objects themselves are
    // still held by late and early, so the event count shows whether tearing down the containers
    // cleans them a second time.
    level.Reset();
    back.Reset();
    front.Reset();
    EXPECT_EQ(g_events.size(), 2u) << "nor the destructors";
}

TEST_F(GameObjectTest, TakenInNodesHangUnderTheLayersGroup)
{
    auto a = MakeObject("a");
    layer->AddGameObject(a.Get());
    // A queued object's node is not yet in the scene; it is attached when the update takes the
    // object in, and detached when the update after Destroy lets it go.
    EXPECT_EQ(layer->GetSceneGroup()->GetChildCount(), 0u);
    layer->Update(0.0f);
    ASSERT_EQ(layer->GetSceneGroup()->GetChildCount(), 1u);
    EXPECT_EQ(layer->GetSceneGroup()->GetChildren()[0], a->GetNode());
    a->Destroy();
    layer->Update(0.0f);
    EXPECT_EQ(layer->GetSceneGroup()->GetChildCount(), 0u);
}

// The objects a layer lets go in one update leave its scene group together, those that an OnEnd
// removes meanwhile too (and one removed twice, once); the others keep their order there and in
// the layer.
TEST_F(GameObjectTest, ObjectsLetGoInOneUpdateLeaveTheSceneTogether)
{
    std::vector<Core::Ptr<RecordingObject>> objects;
    for (int i = 0; i < 8; ++i) {
        objects.push_back(MakeObject("o" + std::to_string(i)));
        layer->AddGameObject(objects.back().Get());
    }
    layer->Update(0.0f);
    ASSERT_EQ(layer->GetSceneGroup()->GetChildCount(), 8u);
    // Object 7 is queued while the layer is already working through its removals, and it must
    // still leave in this same update. The lambda refers to the local vector, which is fine
    // because object 5 is ended within the test.
    objects[5]->onEnd = [&] { layer->RemoveGameObject(objects[7].Get()); };
    // The doubled 1 must count once. The queue order 1, 5, 3 is also the order of the OnEnd calls,
    // with 7 behind them because it is added during the pass.
    for (int i : {1, 5, 3, 1})
        layer->RemoveGameObject(objects[i].Get());
    g_events.clear();
    layer->Update(0.0f);

    std::vector<std::string> ended;
    // The log also holds the Cleanup events of the leaving objects and the Update and ApplyColor
    // of those that stay, so only the OnEnd entries are picked out.
    for (const std::string& event : g_events) {
        if (event.ends_with(".OnEnd"))
            ended.push_back(event);
    }
    EXPECT_EQ(ended, (std::vector<std::string>{"o1.OnEnd", "o5.OnEnd", "o3.OnEnd", "o7.OnEnd"}));
    const std::vector<Engine::Node*> staying = {objects[0]->GetNode(), objects[2]->GetNode(), objects[4]->GetNode(),
                                                objects[6]->GetNode()};
    std::vector<Engine::Node*> children;
    for (const Core::Ptr<Engine::Node>& child : layer->GetSceneGroup()->GetChildren())
        children.push_back(child.Get());
    EXPECT_EQ(children, staying);
    std::vector<Brightloom::GameObject*> listed;
    layer->GetGameObjects(listed);
    EXPECT_EQ(listed, (std::vector<Brightloom::GameObject*>{objects[0].Get(), objects[2].Get(), objects[4].Get(),
                                                            objects[6].Get()}));
}

// ---------------------------------------------------------------------------------------------
// Transforms and mounting

TEST_F(GameObjectTest, MountedObjectsTurnAndMoveWithTheirSupport)
{
    // The chain is a carrying b and b carrying c, with a at the origin. Turning a by 90 degrees
    // takes (10, 0) to (0, 10) for b and (20, 0) to (0, 20) for c.
    auto a = MakeObject("a");
    auto b = MakeObject("b");
    auto c = MakeObject("c");
    b->SetPositionXY(10.0f, 0.0f);
    c->SetPositionXY(20.0f, 0.0f);
    ASSERT_TRUE(a->Mount(b.Get()));
    ASSERT_TRUE(b->Mount(c.Get()));

    a->SetRotationAngle(90.0f);
    ExpectNear(b->GetPosition(), 0.0f, 10.0f, "b after the turn");
    EXPECT_NEAR(b->GetRotationAngle(), 90.0f, 1e-4f);
    // The chain turns about the first support's position, not b's.
    ExpectNear(c->GetPosition(), 0.0f, 20.0f, "c after the turn");
    EXPECT_NEAR(c->GetRotationAngle(), 90.0f, 1e-4f);

    // The support goes from (0, 0) to (5, 5), and the same offset is added to each rider: b from
    // (0, 10) to (5, 15) and c from (0, 20) to (5, 25).
    a->SetPosition(Math::Point2D(5.0f, 5.0f));
    ExpectNear(b->GetPosition(), 5.0f, 15.0f, "b after the move");
    ExpectNear(c->GetPosition(), 5.0f, 25.0f, "c after the move");

    // Setting the current position moves nothing and still rebuilds the matrix.
    b->GetNode()->SetTransformation(Math::Matrix4x4::Identity());
    a->SetPosition(Math::Point2D(5.0f, 5.0f));
    ExpectNear(b->GetPosition(), 5.0f, 15.0f, "b after a move by nothing");
    // Element 13 is the y translation. The identity matrix put in above has 0 there, so 15 can
    // only come from a rebuild.
    EXPECT_NEAR(b->GetNode()->GetTransformation().m[13], 15.0f, 1e-4f);
}

TEST_F(GameObjectTest, MountingKeepsOneSupportOneEntryAndNoCycle)
{
    auto a = MakeObject("a");
    auto b = MakeObject("b");
    auto c = MakeObject("c");

    EXPECT_FALSE(a->Mount(a.Get())) << "self";
    EXPECT_FALSE(a->Mount(nullptr));
    // Taking off something that was never mounted is harmless and leaves the count at 0.
    a->UnMount(a.Get());
    EXPECT_EQ(a->GetMountsCount(), 0u);

    EXPECT_TRUE(a->Mount(b.Get()));
    EXPECT_TRUE(a->Mount(b.Get()));
    EXPECT_EQ(a->GetMountsCount(), 1u) << "mounted twice, listed once";
    EXPECT_EQ(a->GetMount(1), nullptr) << "past the count";

    // b is still on a at this point. An object has one support at most, so mounting it elsewhere
    // moves it and shortens the earlier support's list.
    EXPECT_TRUE(c->Mount(b.Get()));
    EXPECT_EQ(a->GetMountsCount(), 0u) << "mounting takes it off the earlier support";
    EXPECT_EQ(b->GetMountSupport(), c.Get());

    // Completes the chain c, b, a. Closing it into a ring would make a turn or move pass from
    // rider to rider without end, so the next call is refused and c stays without a support.
    EXPECT_TRUE(b->Mount(a.Get()));
    EXPECT_FALSE(a->Mount(c.Get())) << "c carries b, b carries a: a may not carry c";
    EXPECT_EQ(c->GetMountSupport(), nullptr);

    // Cleanup of a rider leaves no entry behind on its support; of a support, no rider points at it.
    b->Cleanup();
    EXPECT_EQ(c->GetMountsCount(), 0u);
    EXPECT_EQ(a->GetMountSupport(), nullptr);
    // Nothing is compared here: the move only has to run through after the former support was
    // cleaned up.
    a->SetPositionXY(1.0f, 1.0f);
}

TEST_F(GameObjectTest, CentreIsThePivotOfTheNodeMatrix)
{
    auto a = MakeObject("a");
    a->SetZOrder(7.0f);
    a->SetCenter(Math::Point2D(16.0f, 16.0f));
    a->SetPosition(Math::Point2D(100.0f, 100.0f));
    // Without turn or scale the translation is the position minus the centre, 100 - 16 = 84 on
    // both axes, and the z order goes into element 14. This is a reference to the node's own
    // matrix.
    const Math::Matrix4x4& m = a->GetNode()->GetTransformation();
    EXPECT_FLOAT_EQ(m.m[12], 84.0f);
    EXPECT_FLOAT_EQ(m.m[13], 84.0f);
    EXPECT_FLOAT_EQ(m.m[14], 7.0f);
    // Turned and scaled, the centre point of the scaled image stays on the position.
    a->SetScale(2.0f, 2.0f);
    // The centre is given in scaled units: a point at 16 in the image lies at 32 once the scale is
    // 2. That is why the unscaled point (16, 16) is put through the matrix below and has to land
    // on (100, 100) at any angle.
    a->SetCenter(Math::Point2D(32.0f, 32.0f));
    a->SetRotationAngle(30.0f);
    const Math::Vector3D centre = a->GetNode()->GetTransformation() * Math::Vector3D(16.0f, 16.0f, 0.0f);
    EXPECT_NEAR(centre.x, 100.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 100.0f, 1e-3f);

    a->SetTransformEnabled(false);
    // Copied by value on purpose; a reference would follow the node's matrix and the comparison
    // would hold whatever happened to it.
    const Math::Matrix4x4 kept = a->GetNode()->GetTransformation();
    a->SetPosition(Math::Point2D(500.0f, 500.0f));
    // An explicit request to rebuild is ignored as well while the transform is disabled, not just
    // the one that comes with a change of position.
    a->UpdateTransformation();
    EXPECT_EQ(a->GetNode()->GetTransformation(), kept);
}

// ---------------------------------------------------------------------------------------------
// On a running game: collision objects and rigid bodies

class GameObjectEngineTest : public GameFixture {
protected:
    // A level with one layer; objects are added by the test.
    Brightloom::Layer* StartWithLayer()
    {
        MakeGame(1);
        // The layer is made inside the build callback, so m_layer is set only once Start has run
        // the callback. The test keeps a plain pointer and leaves ownership to the level.
        m_factory->build = [this](Brightloom::Level& level) {
            m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            level.AddLayer(m_layer);
        };
        Start();
        return m_layer;
    }

    // Both accessors dereference the game's engines directly, so they may be used only after
    // StartWithLayer.
    Collision2D::CollisionEngine& Collision() { return *m_game->GetCollisionEngine(); }
    Physics2D::PhysicsEngine& Physics() { return *m_game->GetPhysicsEngine(); }

    // The collision id of the layer is passed in explicitly, so an object can be registered before
    // it is added to the layer. A result of 0 means no registration.
    Collision2D::CollisionId AddDynamicObject(Brightloom::GameObject& object, Brightloom::Layer& layer)
    {
        return object.AddCollision(VW_NEW(Test) Collision2D::DynamicObject(), layer.GetCollisionId());
    }

    Brightloom::Layer* m_layer = nullptr;
};

TEST_F(GameObjectEngineTest, BodyCollisionObjectAndNodeAgreeThroughTheFrame)
{
    Brightloom::Layer* layer = StartWithLayer();
    Core::Ptr<Brightloom::GameObject> a(VW_NEW(Test) Brightloom::GameObject());
    a->SetPositionXY(10.0f, 20.0f);
    ASSERT_NE(AddDynamicObject(*a, *layer), 0);
    ASSERT_TRUE(a->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 0.0f, Math::Point2D()), 0));
    // An object has one body. A second call is turned down and the first body stays in place.
    EXPECT_FALSE(a->AddPhysicalProperties(Physics2D::MassProperties(2.0f, 0.0f, Math::Point2D()), 0));
    ASSERT_TRUE(a->SetVelocity(Math::Vector2D(60.0f, -30.0f)));
    layer->AddGameObject(a.Get());

    // Position is held in four places: the object, its collision object, its rigid body and its
    // node. All four are compared after every pass, so a copy that lags by one frame shows up at
    // once.
    for (int frame = 0; frame < 5; ++frame) {
        Pass(16.0);
        const Math::Point2D position = a->GetPosition();
        const Collision2D::DynamicObject* dynamic = a->GetCollisionObject();
        ASSERT_NE(dynamic, nullptr);
        ExpectNear(dynamic->GetPosition(), position.x, position.y, "collision object");
        ExpectNear(Physics().GetRigidBody(a->GetPhysicsId())->GetPosition(), position.x, position.y, "body");
        const Math::Matrix4x4& m = a->GetNode()->GetTransformation();
        EXPECT_FLOAT_EQ(m.m[12], position.x) << "node, frame " << frame;
        EXPECT_FLOAT_EQ(m.m[13], position.y) << "node, frame " << frame;
    }
    // The loop would also pass if nothing moved at all, so the direction is checked separately: x
    // grows and y falls, as the velocity (60, -30) asks.
    EXPECT_GT(a->GetPositionX(), 10.0f) << "the body moved the object";
    EXPECT_LT(a->GetPositionY(), 20.0f);
    EXPECT_NEAR(a->GetSpeed(), std::sqrt(60.0f * 60.0f + 30.0f * 30.0f), 1e-2f);
}

TEST_F(GameObjectEngineTest, TransformDisabledStillMovesTheEngines)
{
    Brightloom::Layer* layer = StartWithLayer();
    Core::Ptr<Brightloom::GameObject> a(VW_NEW(Test) Brightloom::GameObject());
    AddDynamicObject(*a, *layer);
    a->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 0.0f, Math::Point2D()), 0);
    // The switch stops only the node's matrix from being rebuilt. A change of position still goes
    // to the collision object and the body, at once and without a pass.
    a->SetTransformEnabled(false);
    const Math::Matrix4x4 kept = a->GetNode()->GetTransformation();
    a->SetPosition(Math::Point2D(40.0f, 50.0f));
    ExpectNear(a->GetCollisionObject()->GetPosition(), 40.0f, 50.0f, "collision object");
    ExpectNear(Physics().GetRigidBody(a->GetPhysicsId())->GetPosition(), 40.0f, 50.0f, "body");
    EXPECT_EQ(a->GetNode()->GetTransformation(), kept);
}

TEST_F(GameObjectEngineTest, CopiesGetCollisionObjectsAndBodiesOfTheirOwn)
{
    Brightloom::Layer* layer = StartWithLayer();
    Core::Ptr<Brightloom::GameObject> source(VW_NEW(Test) Brightloom::GameObject());
    const Collision2D::CollisionId sourceCollision = AddDynamicObject(*source, *layer);
    source->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 0.0f, Math::Point2D()), 0);
    const std::uint32_t sourceBody = source->GetPhysicsId();

    // Cloning registers a new collision object and a new body at once, before the copy joins a
    // layer.
    Core::Ptr<Brightloom::GameObject> copy(static_cast<Brightloom::GameObject*>(source->Clone()));
    EXPECT_NE(copy->GetCollisionId(), 0);
    EXPECT_NE(copy->GetCollisionId(), sourceCollision);
    EXPECT_NE(copy->GetPhysicsId(), 0u);
    EXPECT_NE(copy->GetPhysicsId(), sourceBody);
    // Both engines find the game object through these back pointers. Had they been copied along,
    // hits and movement of the copy would be reported to the source.
    EXPECT_EQ(Collision().GetCollisionObject(copy->GetCollisionId())->GetOwner(), copy.Get());
    EXPECT_EQ(Physics().GetRigidBody(copy->GetPhysicsId())->GetData(), copy.Get());

    layer->AddGameObject(copy.Get());
    Pass();
    // The copy has to be in the layer first, hence the pass above; the next pass works off the
    // request, frees both registrations and sets the ids back to 0.
    copy->Destroy();
    Pass();
    EXPECT_TRUE(copy->IsDestroyed());
    EXPECT_EQ(copy->GetCollisionId(), 0);
    EXPECT_EQ(copy->GetPhysicsId(), 0u);
    EXPECT_NE(Collision().GetCollisionObject(sourceCollision), nullptr) << "the source's stays";
    EXPECT_NE(Physics().GetRigidBody(sourceBody), nullptr);

    // A cleaned-up object's copy gets neither: nobody would ever remove them.
    Core::Ptr<Brightloom::GameObject> late(static_cast<Brightloom::GameObject*>(copy->Clone()));
    EXPECT_EQ(late->GetCollisionId(), 0);
    EXPECT_EQ(late->GetPhysicsId(), 0u);
}

TEST_F(GameObjectEngineTest, CollisionRegistrationReplacesAndForgets)
{
    Brightloom::Layer* layer = StartWithLayer();
    Core::Ptr<Brightloom::GameObject> a(VW_NEW(Test) Brightloom::GameObject());
    const Collision2D::CollisionId first = AddDynamicObject(*a, *layer);
    ASSERT_NE(first, 0);
    EXPECT_EQ(a->GetCollisionObject(), Collision().GetDynamicObject(first));
    EXPECT_EQ(a->GetTileMapCollisionObject(), nullptr);

    const Collision2D::CollisionId second = AddDynamicObject(*a, *layer);
    ASSERT_NE(second, 0);
    // The engine may hand out the freed id again. If both ids are equal, looking up first would
    // find the new object, so 0 is looked up in its place, which never names an object.
    EXPECT_EQ(Collision().GetDynamicObject(first == second ? 0 : first), nullptr) << "the earlier one is removed";
    EXPECT_EQ(Collision().GetDynamicObject(second)->GetOwner(), a.Get());

    // Clears both sides: the id in the object and the entry in the engine.
    a->RemoveCollision();
    EXPECT_EQ(a->GetCollisionId(), 0);
    EXPECT_EQ(Collision().GetDynamicObject(second), nullptr);
    EXPECT_EQ(a->GetCollisionObject(), nullptr);
    EXPECT_TRUE(a->RemovePhysicalProperties() == false) << "no body to remove";
}

TEST_F(GameObjectEngineTest, MountedObjectsFollowIntoTheEngines)
{
    Brightloom::Layer* layer = StartWithLayer();
    Core::Ptr<Brightloom::GameObject> a(VW_NEW(Test) Brightloom::GameObject());
    Core::Ptr<Brightloom::GameObject> b(VW_NEW(Test) Brightloom::GameObject());
    b->SetPositionXY(10.0f, 0.0f);
    AddDynamicObject(*b, *layer);
    b->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 0.0f, Math::Point2D()), 0);
    // Only the rider has a collision object and a body; the support has neither. No pass is run,
    // so the values below were written by the two setters themselves: (10, 0) turns to (0, 10) and
    // then moves by (5, 5) to (5, 15).
    a->Mount(b.Get());
    a->SetRotationAngle(90.0f);
    a->SetPosition(Math::Point2D(5.0f, 5.0f));
    ExpectNear(b->GetCollisionObject()->GetPosition(), 5.0f, 15.0f, "collision object");
    EXPECT_NEAR(b->GetCollisionObject()->GetOrientation(), 90.0f, 1e-4f);
    ExpectNear(Physics().GetRigidBody(b->GetPhysicsId())->GetPosition(), 5.0f, 15.0f, "body");
    EXPECT_NEAR(Physics().GetRigidBody(b->GetPhysicsId())->GetOrientation(), 90.0f, 1e-3f);
}

TEST_F(GameObjectEngineTest, RestoredCallbacksMoveTheObjectAgain)
{
    Brightloom::Layer* layer = StartWithLayer();
    Core::Ptr<Brightloom::GameObject> a(VW_NEW(Test) Brightloom::GameObject());
    a->AddPhysicalProperties(Physics2D::MassProperties(1.0f, 0.0f, Math::Point2D()), 0);
    a->SetVelocity(Math::Vector2D(100.0f, 0.0f));
    layer->AddGameObject(a.Get());
    Physics2D::RigidBody* body = Physics().GetRigidBody(a->GetPhysicsId());
    // With both callbacks gone the body still moves in the engine, but nothing carries its new
    // position back to the object.
    body->SetTransformCallback(nullptr);
    body->SetPostCollisionCallback(nullptr);
    Pass();
    EXPECT_EQ(a->GetPositionX(), 0.0f) << "without callbacks the object stays behind";
    // The list may contain null entries, which are skipped; the real body gets its callbacks back.
    Brightloom::GameObject::RestoreBodyCallbacks({nullptr, body});
    Pass();
    // The object takes over the position of the body, so the distance it missed during the pass
    // without callbacks is made up in one step.
    EXPECT_FLOAT_EQ(a->GetPositionX(), body->GetPosition().x);
    EXPECT_GT(a->GetPositionX(), 0.0f);
}

} // namespace
