// The application a game derives from. It owns everything a level needs while it runs: the level
// factory, the current level, the scene graph, the collision, physics and sound engines, the
// network facade and the HUD, and runs the whole per-frame update in one fixed order.
//
// Design notes:
// - The first Update only builds and starts the first level (its frame time is 0, so nothing is
//   drawn); every later pass with a non-zero frame time runs the frame body: pending level change,
//   input, HUD, the game's rules, the level, physics and collision, network, transforms, the scene
//   graph, the clear, the viewports and the HUD over them.
// - Level changes are requests: they record the wanted index and the next frame body carries the
//   latest one out at its fixed place, before input is polled. OnLevelStart runs for the first
//   level only and OnLevelEnd only at shut-down.
// - The game owns its engines outright (the physics engine, a counted object, through a Ptr).
//   Shut-down takes them down one by one in a fixed order and each pointer is null from the moment
//   its engine goes, so code that runs later in shut-down (a managed object's
//   destructor) and reaches an engine through the game finds null, never a freed engine. Every
//   path to an engine through the game checks for that.
// - Managed objects (handed over by scripts) are held with one counted reference each and released
//   at shut-down, so an object held elsewhere too is not freed twice.
// - A level factory that answers null for a valid index is a broken game: the program ends through
//   the fatal "Error" path naming the index.
#pragma once

#include "app/Engine_RenderingApplication.h"
#include "engine/Engine_SceneGraph.h"
#include "framework/Brightloom_GameHud.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_LevelFactory.h"
#include "framework/Brightloom_Network.h"
#include "framework/Brightloom_Replay.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LuaScript;
class SoundEngine;

namespace Collision2D {
class CollisionActor;
class CollisionEngine;
}

namespace Physics2D {
class PhysicsEngine;
}

namespace Brightloom {

class GameObject;

// Process-wide values of the running game.
// The one-way-collision flag: cleared before every contact-parameter question, set by a hook
// that wants the contact attached to the static world.
bool GetOneWayCollision();
void SetOneWayCollision(bool oneWay);
// The game-object id counter: each new game object takes its value and increments it; the game
// sets it back to 0 whenever it ends a level, so each level numbers its objects from 0.
std::uint32_t GetGameObjectIdCounter();
void SetGameObjectIdCounter(std::uint32_t value);
std::uint32_t TakeGameObjectId();

class Game : public Engine::RenderingApplication {
public:
    // startingLevel at or above the factory's level count starts at level 0.
    Game(Core::Ptr<LevelFactory> levelFactory, const Engine::ApplicationSettings& settings, unsigned int startingLevel);
    ~Game() override;

    // The game, null before the first construction and after its destruction.
    static Game* GetInstance();

    void* GetScript() override;
    const char* GetScriptClassName() const override { return "Game"; }
    // The game itself is not registered.
    const char* GetClassName() const override { return "Object"; }
    std::size_t GetSize() const override { return sizeof(Game); }
    std::size_t GetHeldBytes() const override;

    void Update() override;
    void Shutdown() override;

    // Hooks a game overrides.
    // Once, when the first level has been built and before its OnStart.
    virtual void OnLevelStart() {}
    // At shut-down, after the current level's OnEnd.
    virtual void OnLevelEnd() {}
    // The game's rules, before the level's update.
    virtual void PreUpdate(float dt) { (void)dt; }
    // Whether a physics contact is made between a and b (b null: static geometry) and with which
    // coefficients; may set the one-way-collision flag.
    virtual bool GetContactParameters(GameObject* a, GameObject* b, float& restitution, float& friction);
    // After the collision pass, before physics resolves it.
    virtual void PostCollision(float dt) { (void)dt; }

    // The physics engine's contact-list update: turns the frame's collision results into physics
    // contacts. `data` is the game.
    static void BuildPhysicsContacts(Physics2D::PhysicsEngine* engine, void* data);

    // Each null once shut-down has destroyed it.
    Collision2D::CollisionEngine* GetCollisionEngine() const { return m_collisionEngine.get(); }
    Physics2D::PhysicsEngine* GetPhysicsEngine() const { return m_physicsEngine.Get(); }
    SoundEngine* GetSoundEngine() const { return m_soundEngine.get(); }
    KelNet* GetNetworkEngine() const { return m_network.get(); }
    GUI::HUD* GetHud() const { return m_hud.get(); }
    Engine::SceneGraph* GetSceneGraph() const { return m_sceneGraph.Get(); }
    LevelFactory* GetLevelFactory() const { return m_levelFactory.Get(); }
    Level* GetCurrentLevel() const { return m_currentLevel.Get(); }
    unsigned int GetCurrentLevelIndex() const { return m_currentLevelIndex; }
    unsigned int GetStartingLevelIndex() const { return m_startingLevelIndex; }
    unsigned int GetRequestedLevelIndex() const { return m_requestedLevelIndex; }
    bool IsLevelChangePending() const { return m_levelChangePending; }
    double GetFrameTime() const { return m_frameTime; }
    int GetResolutionWidth() const { return m_resolutionWidth; }
    int GetResolutionHeight() const { return m_resolutionHeight; }

    void SetTitle(const std::string& title);
    std::string GetTitle();
    void SetIcon(const std::string& iconPath);
    std::string GetIcon();
    // The executable's directory: the root of the resource and save folders.
    static std::string GetDirectory();
    static std::string GetExecutableName();
    // Without a trailing ".exe" (lower case only).
    static std::string GetExecutableNameNoExtension();

    // Clamped to 0..10 and given to the sound engine; false without one or on an audio error.
    bool SetMasterVolume(float volume);

    // The most collision assets a saved game may hold (the game makes a few dozen per level).
    static constexpr std::int32_t kMaxCollisionAssets = 1 << 16;

    // The game owns the actor from then on; level changes and shut-down free them. When the memory
    // for its place is refused (std::bad_alloc), nothing is taken over: the actor stays the caller's.
    void AddCollisionAssets(Collision2D::CollisionActor* actor);
    void GetCollisionAssets(std::vector<Collision2D::CollisionActor*>& out) const;

    // Objects handed over to the game for the rest of the run: one counted reference each,
    // released at shut-down. Null is ignored.
    void AddManagedObject(Core::Object* object, const std::string& name);
    const std::vector<Core::Ptr<Core::Object>>& GetManagedObjects() const { return m_managedObjects; }

    // The session announcements of this game's network name, refreshed every frame.
    void RefreshSessionList();
    const std::vector<KelBroadcast>& GetSessionList() const { return m_sessionList; }

    // Level-change requests. Each records the target and marks a change pending when the target
    // is valid now, and does nothing else; the latest request of a frame wins.
    void GoToLevel(const std::string& levelName);
    void GoToLevel(unsigned int index);
    void RestartLevel();
    void GoToNextLevel();
    void GoToPreviousLevel();
    void GoToLastLevel();
    void GoToFirstLevel();
    void GoToStartingLevel();

    // Saved games and input replays. Requests only record what is wanted; the next frame body
    // carries it out before the level change and the input poll. Every request does nothing in a
    // network game or for a name that is not a plain file name (empty, or holding '\\', '/', ".."
    // or a zero byte) of a visible file (one beginning with '.' is hidden, as the temporaries of
    // saves being written are), and then answers false; true means it is queued. A refused name
    // is reported on the log with its reason. A load that the file
    // refuses puts back the game that was running; a file that cannot be opened or is refused is
    // reported on the log with the reason. A save or replay that cannot be written leaves the file
    // it would replace as it was and is reported on the log with the reason.
    bool Save(const std::string& name);
    bool Load(const std::string& name);
    // The game's part of a saved game. A game overrides both to append its own state after this
    // part (`using Game::Save; using Game::Load;` keeps the requests visible) and fails the file
    // on anything it refuses.
    void Save(Core::File& file) override;
    void Load(Core::File& file) override;
    // The hash of everything a save of the running game would hold, its Save run into a
    // Core::HashFile: runs that hold the same state give the same hash. A test seam for comparing
    // runs frame by frame; nothing in the game asks for it.
    std::uint64_t GetStateHash();
    // The saves folder: the executable's directory + "/Saves". Saves and replays are the files
    // "<saves folder>/<name>", so that every report names them with one kind of separator.
    static std::string GetSavesDirectory();
    // Regular files of a saves folder that are saved games (replay files left out) or the names of
    // the replays, each sorted by name; dotfiles, folders and special files are skipped.
    static std::vector<std::string> ListSavedGames(const std::string& savesDirectory);
    static std::vector<std::string> ListReplays(const std::string& savesDirectory);
    std::vector<std::string> GetSavedGames() const { return ListSavedGames(GetSavesDirectory()); }
    std::vector<std::string> GetReplayFiles() const { return ListReplays(GetSavesDirectory()); }
    // False while replaying, for a refused name or when the start state is refused (in a network
    // game the recording runs all the same).
    bool ReplayRecordingStart(const std::string& name);
    // False when nothing was recording or nothing will be written (a network game).
    bool ReplayRecordingStop();
    bool ReplayStart(const std::string& name);
    void ReplayStop();
    bool IsRecording() const { return m_recording; }
    bool IsReplaying() const { return m_replaying; }
    const std::vector<ReplayFrame>& GetReplayFrames() const { return m_replayFrames; }
    std::size_t GetReplayFrameIndex() const { return m_replayFrameIndex; }
    // The file work a request leaves for the frame body, done there and then back to Idle: the
    // game saved, a save loaded, the recorded replay's frames written, or a replay started (the
    // running game saved, the replay's own save loaded and its frames read).
    enum class FileOperation { Idle, Save, Load, WriteReplay, StartReplay };
    FileOperation GetPendingFileOperation() const { return m_pendingFileOperation; }

    // Network sessions: starting and hosting, the facade's notifications and the game's hooks.
    // Both requests may come from the network hooks below too: the facade is then at work, so the
    // request runs once that work is over, after what was asked for before it, and the call answers
    // true; a failure then is reported on the log.
    // Ends any session and listens for the announcements of the game named networkId.
    bool NetworkStart(const std::string& networkId);
    // Only after NetworkStart: ends that session and hosts one, announced on the local network.
    bool HostNetworkGame(const std::string& sessionName, const std::string& playerName, const std::string& password,
        int maximumPlayers);
    // The UDP port the game's sessions announce on and listen to (kDefaultAnnouncementPort unless set;
    // tests set one of their own, so that they run beside the game or another run of themselves).
    static constexpr int kDefaultAnnouncementPort = 3000;
    static void SetAnnouncementPort(int port);
    static int GetAnnouncementPort();
    // The facade's callback: hands the notification to the game's OnNetworkEvent.
    static bool HandleNetworkMessage(NetMessage* message);
    // Calls the hook of the notification's kind; false only when OnPlayerRequest refuses.
    virtual bool OnNetworkEvent(NetMessage* message);
    virtual bool OnPlayerRequest(KelPlayer* player) { (void)player; return true; }
    // 0 when the join was accepted, else the server's negative code.
    virtual void OnJoinReply(int code) { (void)code; }
    virtual void OnSessionJoined() {}
    virtual void OnSessionHosted() {}
    virtual void OnSessionEnded() {}
    // A player entered / left the session.
    virtual void OnNetworkEventKind4(KelPlayer* player) { (void)player; }
    virtual void OnNetworkEventKind5(KelPlayer* player) { (void)player; }
    virtual void OnTextMessage(KelPlayer* sender, const std::string& text) { (void)sender; (void)text; }
    virtual void OnDataMessage(int value, int byteCount, const std::uint8_t* bytes, KelPlayer* sender)
    {
        (void)value;
        (void)byteCount;
        (void)bytes;
        (void)sender;
    }

protected:
    // For a game that times its frames itself: the frame time (ms) the game holds and a save
    // writes.
    void SetFrameTime(double milliseconds) { m_frameTime = milliseconds; }
    // The frame body: every step of a frame with a non-zero frame time.
    void RunFrame(float dt);
    // Ends and releases the current level and empties what it filled: HUD, engines, input and
    // collision assets. Shared by level changes and loads.
    void EndCurrentLevel();
    // Carries out the pending level change.
    void ChangeLevel();

private:
    void RequestLevel(unsigned int index);
    unsigned int GetLevelsCount() const;
    // Builds the current index's level through the factory; null is fatal.
    void CreateCurrentLevel();
    void FreeCollisionAssets();
    void DestroyEngines();
    void ReleaseManagedObjects();

    LuaScript* m_script = nullptr;
    std::vector<Core::Ptr<Core::Object>> m_managedObjects;
    std::vector<std::string> m_managedObjectNames;
    Core::Ptr<LevelFactory> m_levelFactory;
    std::vector<KelBroadcast> m_sessionList;
    Core::Ptr<Engine::SceneGraph> m_sceneGraph;
    std::unique_ptr<Collision2D::CollisionEngine> m_collisionEngine;
    Core::Ptr<Physics2D::PhysicsEngine> m_physicsEngine;
    std::unique_ptr<SoundEngine> m_soundEngine;
    std::unique_ptr<KelNet> m_network;
    Core::Ptr<Level> m_currentLevel;
    double m_lastTime = 0.0;
    double m_frameTime = 0.0;
    int m_resolutionWidth = 0;
    int m_resolutionHeight = 0;
    unsigned int m_currentLevelIndex = 0;
    unsigned int m_startingLevelIndex = 0;
    unsigned int m_requestedLevelIndex = 0;
    bool m_levelChangePending = false;
    FileOperation m_pendingFileOperation = FileOperation::Idle;
    std::vector<std::unique_ptr<Collision2D::CollisionActor>> m_collisionAssets;
    bool m_recording = false;
    bool m_replaying = false;
    HudOwner m_hud;
    // Set by a load that the frame body carried out: the rest of that frame is skipped (the window
    // keeps the picture it shows) and the next frame runs with the loaded frame time, so the loaded
    // game goes on exactly where it was saved.
    bool m_resumeLoadedGame = false;
    // Saved games and input replays.
    bool IsNetworkGameRunning() const;
    // Frame body steps 1 to 4.
    void RunFileOperations();
    // Each false, with the reason in error, when the file could not be written whole (the failure
    // is on the log already).
    bool WriteReplayFile(std::string& error);
    void ReadReplayFile();
    bool SaveGameFile(const std::string& path, std::string& error);
    // False when the file did not open or was refused (the running game is then put back).
    bool LoadGameFile(const std::string& path);
    // Ending the current level before a load: the level change's ending, the factory's reset,
    // ids from 0 and no level change pending.
    void EndCurrentLevelForLoad();
    void RecordReplayFrame(float dt);
    // Feeds the next recorded frame; may replace dt.
    void FeedReplayFrame(float& dt);
    void EndReplay();
    std::string m_savePath;
    std::string m_loadPath;
    std::vector<ReplayFrame> m_replayFrames;
    std::string m_replayName;
    std::size_t m_replayFrameIndex = 0;
};

} // namespace Brightloom
