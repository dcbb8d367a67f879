#include "framework/Brightloom_Game.h"

#include "audio/Sound_Engine.h"
#include "collision/Collision_Engine.h"
#include "core/Core_Memory.h"
#include "core/Core_Containers.h"
#include "core/Core_ProcessState.h"
#include "core/Core_Script.h"
#include "core/Core_System.h"
#include "framework/Brightloom_GameObject.h"
#include "framework/Brightloom_ScriptClones.h"
#include "physics/Physics_Contact.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_TextureCache.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace Brightloom {

namespace {

Game* g_game = nullptr;
bool g_oneWayCollision = false;
std::uint32_t g_gameObjectIdCounter = 0;

[[maybe_unused]] const bool g_gameValuesReset = Core::RegisterStateReset([] {
    g_oneWayCollision = false;
    g_gameObjectIdCounter = 0;
});

} // namespace

bool GetOneWayCollision()
{
    return g_oneWayCollision;
}

void SetOneWayCollision(bool oneWay)
{
    g_oneWayCollision = oneWay;
}

std::uint32_t GetGameObjectIdCounter()
{
    return g_gameObjectIdCounter;
}

void SetGameObjectIdCounter(std::uint32_t value)
{
    g_gameObjectIdCounter = value;
}

std::uint32_t TakeGameObjectId()
{
    return g_gameObjectIdCounter++;
}

// --- construction and destruction ---------------------------------------------------------------

Game::Game(Core::Ptr<LevelFactory> levelFactory, const Engine::ApplicationSettings& settings, unsigned int startingLevel)
    : RenderingApplication(settings)
{
    m_hud = CreateHud();
    g_game = this;
    m_levelFactory = std::move(levelFactory);
    m_lastTime = Core::GetTime();
    m_frameTime = 0.0;
    m_sceneGraph = VW_NEW(Brightloom_Game) Engine::SceneGraph(GetRenderer().Get());
    m_startingLevelIndex = startingLevel < GetLevelsCount() ? startingLevel : 0;
    m_currentLevelIndex = m_startingLevelIndex;
    m_collisionEngine.reset(VW_NEW(Brightloom_Game) Collision2D::CollisionEngine());
    m_physicsEngine = VW_NEW(Brightloom_Game) Physics2D::PhysicsEngine();
    m_physicsEngine->SetContactListUpdate(&Game::BuildPhysicsContacts);
    m_physicsEngine->SetContactListUpdateData(this);
    // No audio device is no error: the engine stays silent.
    m_soundEngine.reset(VW_NEW(Brightloom_Game) SoundEngine());
    if (m_soundEngine->Initialize(-1, 30))
        m_soundEngine->SetDistanceModel(2);
    m_network.reset(VW_NEW(Brightloom_Game) KelNet());
    m_requestedLevelIndex = 0;
    m_levelChangePending = false;
    m_resolutionWidth = settings.width;
    m_resolutionHeight = settings.height;
    m_pendingFileOperation = FileOperation::Idle;
    m_recording = false;
    m_replaying = false;
}

Game::~Game()
{
    DestroyHud(m_hud);
    // A game released without Shutdown still ends its level and frees its engines.
    if (m_currentLevel) {
        m_currentLevel->Cleanup();
        m_currentLevel.Reset();
    }
    FreeCollisionAssets();
    DestroyEngines();
    ReleaseManagedObjects();
    m_sceneGraph.Reset();
    m_sessionList.clear();
    m_levelFactory.Reset();
    if (g_game == this)
        g_game = nullptr;
}

Game* Game::GetInstance()
{
    return g_game;
}

std::size_t Game::GetHeldBytes() const
{
    return GetSize() + ManagedListBytes(m_managedObjects, m_managedObjectNames) + ScriptHeldBytes(m_script);
}

void* Game::GetScript()
{
    return m_script;
}

// --- the frame ----------------------------------------------------------------------------------

void Game::Update()
{
    if (!m_currentLevel) {
        CreateCurrentLevel();
        OnLevelStart();
        m_currentLevel->OnStart();
        m_lastTime = Core::GetTime();
    }
    const float dt = static_cast<float>(m_frameTime / 1000.0);
    if (dt != 0.0f)
        RunFrame(dt);
    // What the frame freed of what scripts and peers were charged goes back where it serves again.
    Core::TrimChargedMemory();
    const double now = Core::GetTime();
    // A loaded game's next frame is the one it was saved in: it takes the saved frame time, not
    // the time the load took, so a save made then holds what was loaded.
    if (m_resumeLoadedGame)
        m_resumeLoadedGame = false;
    else
        m_frameTime = now - m_lastTime;
    m_lastTime = now;
}

void Game::RunFrame(float dt)
{
    // Saves, loads and replays queued by the previous frame come first. The time of this frame
    // belongs to the game a load replaced: the loaded one starts with the next frame, the one it
    // was saved in, so that a save asked for now holds exactly what was loaded. This frame draws
    // nothing, and the window keeps showing the picture it shows. The mark of a load is dropped
    // here too, not only by Update's clock, so that a frame body run without Update (a fixed frame
    // time) does not stay ended after a load.
    m_resumeLoadedGame = false;
    RunFileOperations();
    if (m_resumeLoadedGame) {
        KeepPresentedFrame();
        return;
    }
    if (m_levelChangePending)
        ChangeLevel();

    if (!m_replaying) {
        if (Core::Ptr<Input::Mouse> mouse = GetMouse())
            mouse->Update();
    }
    if (Core::Ptr<Input::Keyboard> keyboard = GetKeyboard())
        keyboard->Update();
    if (m_replaying)
        FeedReplayFrame(dt);
    UpdateHud(m_hud.get(), dt);
    if (m_recording && !m_replaying)
        RecordReplayFrame(dt);

    PreUpdate(dt);
    m_currentLevel->FrameUpdate(dt);
    m_currentLevel->PostUpdateObjects(dt);
    m_currentLevel->PrePhysicsObjects(dt);

    if (m_physicsEngine)
        m_physicsEngine->Update(dt);
    if (m_collisionEngine)
        m_collisionEngine->Update(dt);
    PostCollision(dt);
    if (m_physicsEngine)
        m_physicsEngine->PostCollisionUpdate(dt);

    if (m_network) {
        m_network->ResetPlayerKeyboards(dt);
        m_network->Update(dt);
    }
    RefreshSessionList();

    m_currentLevel->UpdateTransforms();
    m_sceneGraph->UpdateScene(dt);
    if (m_currentLevel->GetClearBackBuffer())
        m_sceneGraph->ClearScreen(m_currentLevel->GetClearColor());
    m_currentLevel->RenderViewports(dt);
    RenderHud(m_hud.get());
}

void Game::RefreshSessionList()
{
    m_sessionList.clear();
    if (!m_network)
        return;
    for (const KelBroadcast& announcement : m_network->GetBroadcasts()) {
        if (announcement.networkId == m_network->GetNetworkID())
            m_sessionList.push_back(announcement);
    }
}

bool Game::GetContactParameters(GameObject* a, GameObject* b, float& restitution, float& friction)
{
    (void)a;
    (void)b;
    restitution = 0.3f;
    friction = 0.5f;
    return true;
}

namespace {

// One contact per counted point of a shape result: the hook decides whether it is made, with
// which coefficients, and whether it binds to the static body instead of B.
void AddShapeContacts(Game& game, Physics2D::PhysicsEngine& engine, GameObject* a, GameObject* b,
                      const Collision2D::ShapeContact_C& result, const Math::Vector2D& pointOnA,
                      const Math::Vector2D& pointOnB, bool dynamicPair)
{
    const int points = std::clamp(result.numberOfIntersectedPoints, 0, Collision2D::kContactPointCount);
    for (int k = 0; k < points; ++k) {
        g_oneWayCollision = false;
        float restitution = 0.3f;
        float friction = 0.5f;
        if (!game.GetContactParameters(a, b, restitution, friction))
            continue;
        Physics2D::Contact* contact = VW_NEW(Brightloom_Game)
            Physics2D::Contact(result.contactPoint[k], result.normal[k], pointOnA, pointOnB,
                               result.penetrationDistance, restitution, friction, dynamicPair);
        const std::uint32_t other = (g_oneWayCollision || !b) ? 0u : b->GetPhysicsId();
        engine.AddContact(a->GetPhysicsId(), other, contact);
    }
}

} // namespace

void Game::BuildPhysicsContacts(Physics2D::PhysicsEngine* engine, void* data)
{
    Game* game = static_cast<Game*>(data);
    if (!engine || !game)
        return;
    const std::size_t slots = engine->GetBodySlotCount();
    for (std::uint32_t handle = 1; handle <= slots; ++handle) {
        Physics2D::RigidBody* body = engine->GetRigidBody(handle);
        GameObject* a = body ? static_cast<GameObject*>(body->GetData()) : nullptr;
        if (!a)
            continue;
        const CollisionResults results = a->GetCollisionResults();
        if (results.IsNull())
            continue;

        const std::int32_t geometries = results.GetNumberOfCollidedSprites(true);
        for (std::int32_t i = 0; i < geometries; ++i) {
            const Collision2D::DGEO_C* record = results.GetGeometryContact(i);
            if (!record)
                break;
            GameObject* b = CollisionResults::FindDynamicObjectOwner(record->id);
            const Math::Vector2D pointOnA = record->contactPosition;
            // Without an owner the other side is nothing the game knows: static geometry.
            Math::Vector2D pointOnB;
            if (b) {
                pointOnB = b->GetPosition();
                const CollisionResults other = b->GetCollisionResults();
                const std::int32_t otherCount = other.GetNumberOfCollidedSprites(true);
                for (std::int32_t j = 0; j < otherCount; ++j) {
                    const Collision2D::DGEO_C* back = other.GetGeometryContact(j);
                    if (back && CollisionResults::FindDynamicObjectOwner(back->id) == a)
                        pointOnB = back->contactPosition;
                }
            }
            const std::int32_t segments = std::clamp<std::int64_t>(record->currentLineSegmentsNumber, 0,
                                                                   static_cast<std::int64_t>(record->lineSegments.size()));
            for (std::int32_t s = 0; s < segments; ++s)
                AddShapeContacts(*game, *engine, a, b, record->lineSegments[static_cast<std::size_t>(s)], pointOnA,
                                 pointOnB, b != nullptr);
            const std::int32_t circles = std::clamp<std::int64_t>(record->currentCirclesNumber, 0,
                                                                  static_cast<std::int64_t>(record->circles.size()));
            for (std::int32_t c = 0; c < circles; ++c)
                AddShapeContacts(*game, *engine, a, b, record->circles[static_cast<std::size_t>(c)], pointOnA,
                                 pointOnB, b != nullptr);
        }

        const std::int32_t segments = results.GetNumberOfCollidedLineSegments();
        for (std::int32_t i = 0; i < segments; ++i) {
            const Collision2D::LNS_C* record = results.GetLineSegmentContact(i);
            if (!record)
                break;
            AddShapeContacts(*game, *engine, a, nullptr, *record, record->contactPosition, Math::Vector2D(), false);
        }
        const std::int32_t circles = results.GetNumberOfCollidedCircles();
        for (std::int32_t i = 0; i < circles; ++i) {
            const Collision2D::CIR_C* record = results.GetCircleContact(i);
            if (!record)
                break;
            AddShapeContacts(*game, *engine, a, nullptr, *record, record->contactPosition, Math::Vector2D(), false);
        }
    }
}

// --- shut-down ----------------------------------------------------------------------------------

void Game::Shutdown()
{
    DestroyHud(m_hud);
    if (m_network)
        m_network->NetworkShutdown();
    if (m_currentLevel) {
        m_currentLevel->EndGameObjects();
        m_currentLevel->OnEnd();
        OnLevelEnd();
        m_currentLevel->Cleanup();
        m_currentLevel.Reset();
    }
    FreeCollisionAssets();
    m_levelFactory.Reset();
    DestroyEngines();
    m_replayFrames.clear();
    ReleaseManagedObjects();
}

void Game::DestroyEngines()
{
    // In this order: the network first, the collision engine last. Each pointer is null before its
    // engine's destructor runs (reset clears it first), so nothing reached from there finds a
    // half-destroyed engine through the game.
    m_network.reset();
    m_soundEngine.reset();
    m_physicsEngine.Reset();
    m_collisionEngine.reset();
}

void Game::ReleaseManagedObjects()
{
    std::vector<Core::Ptr<Core::Object>> objects;
    objects.swap(m_managedObjects);
    m_managedObjectNames.clear();
    for (Core::Ptr<Core::Object>& object : objects)
        object.Reset();
}

void Game::FreeCollisionAssets()
{
    // Taken out of the list first, so a destructor that reaches the game finds it empty.
    std::vector<std::unique_ptr<Collision2D::CollisionActor>> actors;
    actors.swap(m_collisionAssets);
    for (std::unique_ptr<Collision2D::CollisionActor>& actor : actors)
        actor.reset();
}

// --- the game's services ------------------------------------------------------------------------

void Game::SetTitle(const std::string& title)
{
    GetWindow().SetTitle(title);
}

std::string Game::GetTitle()
{
    return std::string(GetWindow().GetTitle().c_str());
}

void Game::SetIcon(const std::string& iconPath)
{
    GetWindow().SetIcon(iconPath);
}

std::string Game::GetIcon()
{
    return std::string(GetWindow().GetIcon().c_str());
}

std::string Game::GetDirectory()
{
    return PAL::GetExecutableDirectory();
}

std::string Game::GetExecutableName()
{
    return PAL::GetExecutableName();
}

std::string Game::GetExecutableNameNoExtension()
{
    std::string name = GetExecutableName();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

bool Game::SetMasterVolume(float volume)
{
    volume = std::clamp(volume, 0.0f, 10.0f);
    return m_soundEngine && m_soundEngine->SetMasterVolume(volume);
}

void Game::AddCollisionAssets(Collision2D::CollisionActor* actor)
{
    if (!actor)
        return;
    // The room comes first: an actor is taken over only once nothing can fail, so memory that is
    // refused leaves it with whoever held it.
    Core::ReserveOneMoreInEach(m_collisionAssets);
    m_collisionAssets.emplace_back(actor);
}

void Game::GetCollisionAssets(std::vector<Collision2D::CollisionActor*>& out) const
{
    out.clear();
    out.reserve(m_collisionAssets.size());
    for (const std::unique_ptr<Collision2D::CollisionActor>& actor : m_collisionAssets)
        out.push_back(actor.get());
}

void Game::AddManagedObject(Core::Object* object, const std::string& name)
{
    AppendManagedObject(m_managedObjects, m_managedObjectNames, object, name);
}

// --- levels -------------------------------------------------------------------------------------

unsigned int Game::GetLevelsCount() const
{
    return m_levelFactory ? m_levelFactory->GetLevelsCount() : 0;
}

void Game::CreateCurrentLevel()
{
    Level* level = m_levelFactory ? m_levelFactory->CreateLevel(m_currentLevelIndex) : nullptr;
    if (!level) {
        // Every later step reaches the level; a factory without one for a valid index is a broken
        // game, reported once with the index instead of a crash somewhere later.
        char call[96];
        std::snprintf(call, sizeof(call), "Brightloom::LevelFactory::CreateLevel(%u)", m_currentLevelIndex);
        PAL::BeginWin32Call(call, "Brightloom::Game::CreateCurrentLevel", __LINE__, __FILE__);
        PAL::CheckWin32Call(true);
    }
    m_currentLevel = level;
}

void Game::RequestLevel(unsigned int index)
{
    m_requestedLevelIndex = index;
    m_levelChangePending = true;
}

void Game::GoToLevel(const std::string& levelName)
{
    unsigned int index = 0;
    if (m_levelFactory && m_levelFactory->GetLevelIndex(levelName, index) && index < GetLevelsCount())
        RequestLevel(index);
}

void Game::GoToLevel(unsigned int index)
{
    if (index < GetLevelsCount())
        RequestLevel(index);
}

void Game::RestartLevel()
{
    if (m_currentLevelIndex < GetLevelsCount())
        RequestLevel(m_currentLevelIndex);
}

void Game::GoToNextLevel()
{
    if (m_currentLevelIndex + 1 < GetLevelsCount())
        RequestLevel(m_currentLevelIndex + 1);
}

void Game::GoToPreviousLevel()
{
    if (m_currentLevelIndex != 0 && m_currentLevelIndex - 1 < GetLevelsCount())
        RequestLevel(m_currentLevelIndex - 1);
}

void Game::GoToLastLevel()
{
    const unsigned int count = GetLevelsCount();
    if (count >= 1)
        RequestLevel(count - 1);
}

void Game::GoToFirstLevel()
{
    if (GetLevelsCount() >= 1)
        RequestLevel(0);
}

void Game::GoToStartingLevel()
{
    if (m_startingLevelIndex < GetLevelsCount())
        RequestLevel(m_startingLevelIndex);
}

void Game::EndCurrentLevel()
{
    ClearHud(m_hud.get());
    if (m_currentLevel) {
        m_currentLevel->EndGameObjects();
        m_currentLevel->OnEnd();
        m_currentLevel->Cleanup();
        m_currentLevel.Reset();
    }
    if (m_collisionEngine)
        m_collisionEngine->Reset();
    if (m_physicsEngine)
        m_physicsEngine->Reset();
    if (m_soundEngine)
        m_soundEngine->UnloadAll();
    if (Core::Ptr<Input::Keyboard> keyboard = GetKeyboard())
        keyboard->Reset();
    if (Core::Ptr<Input::Mouse> mouse = GetMouse())
        mouse->Reset();
    FreeCollisionAssets();
}

void Game::ChangeLevel()
{
    if (m_network && m_network->IsNetworkGame())
        m_network->ForgetReplicatedObjects();
    // Levels share many pictures (the covers, the backgrounds, the help page, the buttons), and
    // decoding them is most of a level's build: those of the ending level stay loaded until the new
    // one is built, which finds them in the texture cache; the rest are released after.
    std::vector<Core::Ptr<Renderer::ITexture>> pictures = Renderer::HoldLiveTextures();
    EndCurrentLevel();
    m_currentLevelIndex = m_requestedLevelIndex;
    if (m_levelFactory)
        m_levelFactory->Reset();
    if (m_network && m_network->IsNetworkGame())
        m_network->ClearBaseNetObjects();
    SetGameObjectIdCounter(0);
    CreateCurrentLevel();
    m_currentLevel->OnStart();
    pictures.clear();
    // A client asks for the replicated objects of the level it has just entered.
    if (m_network && m_network->IsNetworkGame() && !m_network->IsServer())
        m_network->SendSnapshotRequest();
    m_levelChangePending = false;
    m_lastTime = Core::GetTime();
}

} // namespace Brightloom
