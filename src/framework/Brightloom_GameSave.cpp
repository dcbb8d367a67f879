// Saved games: the save and load requests, the frame body's file operations, the game's part of a
// save file and the saves listing.
//
// Design notes:
// - A load ends the running level before it reads the file, so a file refused halfway would leave
//   the game without a level. Before ending the level the running game is saved into a memory file;
//   when the file is refused, what it built is ended and dropped and the memory file is loaded
//   instead, so the running game goes on as it was (its objects' OnEnd hooks have run, and its
//   sounds start again from their beginnings).
// - After a load the game-object id counter is above every loaded object's id, whatever the file
//   says, so new objects never take the id of a loaded one.
// - Save names are plain file names inside the saves folder, joined to it with '/' (SavedFilePath),
//   so that what the log says names the file as the system does.
#include "framework/Brightloom_Game.h"

#include "collision/Collision_Engine.h"
#include "collision/Collision_Utilities.h"
#include "core/Core_AtomicFile.h"
#include "core/Core_Error.h"
#include "core/Core_File.h"
#include "core/Core_Hash.h"
#include "core/Core_String.h"
#include "core/Core_System.h"
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_GameObject.h"
#include "physics/Physics_Engine.h"
#include "physics/Physics_RigidBody.h"
#include "platform/PAL_Platform.h"
#include "renderer/Renderer_TextureCache.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

namespace Brightloom {

namespace {

constexpr const char* kRunningGameSave = "gameSaved_OnReplayStart";

// Why a save or replay name is no plain name of a visible file of the saves folder, or empty.
const char* RefuseName(const std::string& name)
{
    if (name.empty())
        return "the name is empty";
    if (name.find_first_of("\\/") != std::string::npos)
        return "a name may not hold a folder separator";
    if (name.find('\0') != std::string::npos)
        return "a name may not hold a zero byte";
    if (name.find("..") != std::string::npos)
        return "a name may not hold \"..\"";
    // The listings skip dotfiles: the saves folder's hidden names are the temporaries of the saves
    // being written (Core_AtomicFile.h), and a save of such a name could never be listed.
    if (name[0] == '.')
        return "a name beginning with '.' is hidden in the saves folder, where such names are the temporaries "
               "of saves being written";
    return nullptr;
}

// A name a request may take; a refused one is reported, with its reason.
bool IsPlainName(const std::string& name)
{
    const char* reason = RefuseName(name);
    if (!reason)
        return true;
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '\0', '?');
    Core::ReportRefusal("the name \"" + shown + "\"", reason);
    return false;
}

std::string ToUpper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The file of a save or replay name.
std::string SavedFilePath(const std::string& name)
{
    return Game::GetSavesDirectory() + '/' + name;
}

bool EndsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The regular files of a folder, without dotfiles, sorted by name.
std::vector<std::string> ListRegularFiles(const std::string& directory)
{
    PAL::StringList entries;
    PAL::ListDirectory(Core::String(directory), entries);
    std::vector<std::string> names;
    for (const Core::String& entry : entries) {
        if (entry.empty() || entry[0] == '.')
            continue;
        const Core::String path(directory + '/' + std::string(entry.data(), entry.size()));
        if (PAL::IsDirectory(path) || PAL::IsSystemFile(path))
            continue;
        names.emplace_back(entry.data(), entry.size());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// --- requests -----------------------------------------------------------------------------------

bool Game::IsNetworkGameRunning() const
{
    return m_network && m_network->IsNetworkGame();
}

std::string Game::GetSavesDirectory()
{
    return GetDirectory() + "/Saves";
}

// A request is made whole or not at all: its path is had before anything changes, so memory that
// is refused leaves no request half made. The same for the replay requests below.
bool Game::Save(const std::string& name)
{
    if (IsNetworkGameRunning() || !IsPlainName(name))
        return false;
    // The path first: a request that memory refuses asks for nothing.
    m_savePath = SavedFilePath(name);
    m_pendingFileOperation = FileOperation::Save;
    return true;
}

bool Game::Load(const std::string& name)
{
    if (IsNetworkGameRunning() || !IsPlainName(name))
        return false;
    m_loadPath = SavedFilePath(name);
    m_pendingFileOperation = FileOperation::Load;
    return true;
}

// --- the frame body's file operations -----------------------------------------------------------

void Game::RunFileOperations()
{
    // A write that fails is on the log already, with its reason; the game goes on as it was.
    std::string writeError;
    if (m_pendingFileOperation == FileOperation::WriteReplay)
        WriteReplayFile(writeError);
    if (m_pendingFileOperation == FileOperation::StartReplay)
        ReadReplayFile();
    switch (m_pendingFileOperation) {
    case FileOperation::Save:
        SaveGameFile(m_savePath, writeError);
        m_savePath.clear();
        break;
    case FileOperation::Load:
        m_resumeLoadedGame = LoadGameFile(m_loadPath);
        m_loadPath.clear();
        break;
    case FileOperation::StartReplay:
        // Without the running game on disk the replay could not give it back at its end.
        if (SaveGameFile(m_savePath, writeError) && LoadGameFile(m_loadPath))
            m_recording = false;
        else
            m_replaying = false;
        m_savePath.clear();
        m_loadPath.clear();
        break;
    default:
        break;
    }
    m_pendingFileOperation = FileOperation::Idle;
}

bool Game::SaveGameFile(const std::string& path, std::string& error)
{
    return Core::WriteFileAtomically(path, [this](Core::File& file) { Save(file); }, error);
}

void Game::EndCurrentLevelForLoad()
{
    EndCurrentLevel();
    if (m_levelFactory)
        m_levelFactory->Reset();
    SetGameObjectIdCounter(0);
    m_levelChangePending = false;
    m_lastTime = Core::GetTime();
}

bool Game::LoadGameFile(const std::string& path)
{
    auto file = std::make_unique<Core::DiskFile>(path.c_str(), Core::DiskFile::ModeRead);
    if (file->HasFailed()) {
        Core::ReportRefusal(path, file->GetError());
        return false;
    }
    Core::MemoryFile snapshot;
    Save(snapshot);

    // As on a level change, the pictures of the running level stay loaded until the loaded one is
    // built, which finds those it shares in the texture cache (all of them, for a save of the same
    // level, and the running game's own when a refused file brings it back); the rest are released
    // after.
    const std::vector<Core::Ptr<Renderer::ITexture>> pictures = Renderer::HoldLiveTextures();
    EndCurrentLevelForLoad();
    Load(*file);
    if (!file->HasFailed() && m_currentLevel) {
        m_lastTime = Core::GetTime();
        return true;
    }

    Core::ReportRefusal(path, file->GetError().empty() ? "the saved game is incomplete" : file->GetError());
    // What the refused file built ends while the engines are emptied again, and its objects go
    // with the file, before the running game comes back.
    EndCurrentLevelForLoad();
    file.reset();
    Core::MemoryFile running(snapshot.GetBuffer().GetData(), snapshot.GetBuffer().GetSize());
    Load(running);
    if (running.HasFailed() || !m_currentLevel) {
        // Only a game whose own Save and Load disagree gets here: start its level afresh.
        Core::ReportRefusal("the running game", running.GetError());
        EndCurrentLevelForLoad();
        CreateCurrentLevel();
        m_currentLevel->OnStart();
    }
    m_lastTime = Core::GetTime();
    return false;
}

// --- the game's part of a save file -------------------------------------------------------------

void Game::Save(Core::File& file)
{
    file.WriteInt32(static_cast<std::int32_t>(m_collisionAssets.size()));
    for (const std::unique_ptr<Collision2D::CollisionActor>& actor : m_collisionAssets)
        actor->Save(file);
    if (m_collisionEngine)
        m_collisionEngine->Save(file);
    file.WriteObject(m_currentLevel.Get());
    file.WriteDouble(m_frameTime);
    file.WriteInt32(m_resolutionWidth);
    file.WriteInt32(m_resolutionHeight);
    file.WriteInt32(static_cast<std::int32_t>(m_currentLevelIndex));
    file.WriteInt32(static_cast<std::int32_t>(m_startingLevelIndex));
    file.WriteInt32(static_cast<std::int32_t>(m_requestedLevelIndex));
    file.WriteBool(m_levelChangePending);
    file.WriteBool(GetOneWayCollision());
    file.WriteBool(m_recording);
    SaveHud(m_hud.get(), file);
    Core::WriteString(file, GetTitle());
    Camera::SaveActiveListener(file);
    file.WriteInt32(static_cast<std::int32_t>(GetGameObjectIdCounter()));
    const bool contactBuilder =
        m_physicsEngine && m_physicsEngine->GetContactListUpdate() == &Game::BuildPhysicsContacts;
    file.WriteInt32(contactBuilder ? 1 : 0);
    file.WriteInt32(m_physicsEngine && m_physicsEngine->GetContactListUpdateData() == this ? 1 : 0);
    file.WriteObject(m_physicsEngine.Get());
}

void Game::Load(Core::File& file)
{
    std::int32_t assetCount = 0;
    // An actor takes at least its animation count. Each is made only when its record is read.
    if (!file.ReadCount(assetCount, 4, kMaxCollisionAssets, "collision asset count") ||
        !file.TakeAllowance(assetCount, sizeof(Collision2D::CollisionActor) + sizeof(void*), "collision assets"))
        return;
    for (std::int32_t i = 0; i < assetCount; ++i) {
        std::unique_ptr<Collision2D::CollisionActor> actor(VW_NEW(Brightloom_Game) Collision2D::CollisionActor());
        const bool loaded = actor->Load(file);
        m_collisionAssets.push_back(std::move(actor));
        if (!loaded) {
            if (!file.HasFailed())
                file.Fail("a collision asset was refused");
            return;
        }
    }
    if (!m_collisionEngine) {
        file.Fail("the game has no collision engine");
        return;
    }
    if (!m_collisionEngine->Load(file)) {
        if (!file.HasFailed())
            file.Fail("the collision engine was refused");
        return;
    }

    Level* level = file.ReadObject<Level>();
    if (file.HasFailed())
        return;
    if (!level) {
        file.Fail("the saved game has no level");
        return;
    }
    m_currentLevel = level;

    double frameTime = 0.0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t indices[3] = {0, 0, 0};
    bool changePending = false;
    bool oneWay = false;
    bool recording = false;
    file.ReadDouble(frameTime);
    file.ReadInt32(width);
    file.ReadInt32(height);
    for (std::int32_t& index : indices)
        file.ReadInt32(index);
    file.ReadBool(changePending);
    file.ReadBool(oneWay);
    file.ReadBool(recording);
    if (file.HasFailed())
        return;
    if (!std::isfinite(frameTime) || frameTime < 0.0) {
        file.Fail("the saved frame time is not a time");
        return;
    }
    const unsigned int levelCount = GetLevelsCount();
    for (std::int32_t index : indices) {
        // A level change to an index the factory cannot build would end the program.
        if (index < 0 || static_cast<unsigned int>(index) >= levelCount) {
            file.Fail("saved level index " + std::to_string(index) + " is not a level of this game");
            return;
        }
    }
    m_frameTime = frameTime;
    m_resolutionWidth = width;
    m_resolutionHeight = height;
    m_currentLevelIndex = static_cast<unsigned int>(indices[0]);
    m_startingLevelIndex = static_cast<unsigned int>(indices[1]);
    m_requestedLevelIndex = static_cast<unsigned int>(indices[2]);
    m_levelChangePending = changePending;
    SetOneWayCollision(oneWay);
    m_recording = recording;

    LoadHud(m_hud.get(), file);
    if (file.HasFailed())
        return;
    Core::String title;
    Core::ReadString(file, title);
    if (file.HasFailed() || !Camera::LoadActiveListener(file))
        return;
    SetTitle(std::string(title.data(), title.size()));

    std::int32_t idCounter = 0;
    std::int32_t contactBuilder = 0;
    std::int32_t callbackData = 0;
    file.ReadInt32(idCounter);
    file.ReadInt32(contactBuilder);
    file.ReadInt32(callbackData);
    Physics2D::PhysicsEngine* physics = file.ReadObject<Physics2D::PhysicsEngine>();
    if (file.HasFailed())
        return;
    if (!physics) {
        file.Fail("the saved game has no physics engine");
        return;
    }
    // The game's reference keeps the loaded engine; the file drops its own when it goes. The
    // engine it replaces goes now, unless something else still holds it.
    m_physicsEngine = physics;
    if (contactBuilder == 1)
        physics->SetContactListUpdate(&Game::BuildPhysicsContacts);
    if (callbackData == 1)
        physics->SetContactListUpdateData(this);

    std::vector<Physics2D::RigidBody*> bodies;
    for (std::uint32_t handle = 1; handle <= physics->GetBodySlotCount(); ++handle)
        bodies.push_back(physics->GetRigidBody(handle));
    GameObject::RestoreBodyCallbacks(bodies);
    std::vector<GameObject*> objects;
    std::vector<GameObject*> queued;
    std::uint32_t nextId = static_cast<std::uint32_t>(std::max<std::int32_t>(idCounter, 0));
    for (std::size_t i = 0; i < m_currentLevel->GetLayersCount(); ++i) {
        Layer* layer = m_currentLevel->GetLayer(i);
        layer->GetGameObjects(objects);
        for (GameObject* object : objects) {
            const std::uint32_t handle = object->GetPhysicsId();
            if (handle >= 1 && handle <= bodies.size() && bodies[handle - 1])
                bodies[handle - 1]->SetData(object);
            nextId = std::max(nextId, object->GetID() + 1);
        }
        layer->GetQueuedGameObjects(queued);
        for (GameObject* object : queued)
            nextId = std::max(nextId, object->GetID() + 1);
    }
    SetGameObjectIdCounter(nextId);
}

std::uint64_t Game::GetStateHash()
{
    Core::HashFile file;
    Save(file);
    return file.GetHash();
}

// --- listings -----------------------------------------------------------------------------------

std::vector<std::string> Game::ListSavedGames(const std::string& savesDirectory)
{
    std::vector<std::string> names = ListRegularFiles(savesDirectory);
    std::erase_if(names, [](const std::string& name) {
        const std::string upper = ToUpper(name);
        return EndsWith(upper, "_GAMESAVED") || EndsWith(upper, "_REPLAYDATA");
    });
    return names;
}

std::vector<std::string> Game::ListReplays(const std::string& savesDirectory)
{
    constexpr std::string_view kSuffix = "_REPLAYDATA";
    std::vector<std::string> replays;
    for (const std::string& name : ListRegularFiles(savesDirectory)) {
        if (EndsWith(ToUpper(name), kSuffix))
            replays.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    return replays;
}

// --- replays ------------------------------------------------------------------------------------

// Each request makes the names and paths it keeps before it changes anything, so that one memory
// refuses leaves the recording and the replay as they were. (A plain name stays plain with a
// suffix.)

bool Game::ReplayRecordingStart(const std::string& name)
{
    if (m_replaying || !IsPlainName(name))
        return false;
    std::string replayName = name;
    // In a network game the start state is refused while the recording still runs.
    const bool saved = !IsNetworkGameRunning();
    std::string startPath = saved ? SavedFilePath(name + "_gameSaved") : std::string();
    m_recording = true;
    m_replayFrames.clear();
    m_replayName.swap(replayName);
    if (saved) {
        m_savePath.swap(startPath);
        m_pendingFileOperation = FileOperation::Save;
    }
    return saved;
}

bool Game::ReplayRecordingStop()
{
    if (!m_recording || m_replaying)
        return false;
    if (IsNetworkGameRunning()) {
        m_recording = false;
        return false;
    }
    std::string replayPath = SavedFilePath(m_replayName + "_replayData");
    m_recording = false;
    m_pendingFileOperation = FileOperation::WriteReplay;
    m_replayName.swap(replayPath);
    return true;
}

bool Game::ReplayStart(const std::string& name)
{
    if (IsNetworkGameRunning() || !IsPlainName(name))
        return false;
    std::string savePath = SavedFilePath(kRunningGameSave);
    std::string loadPath = SavedFilePath(name + "_gameSaved");
    std::string replayPath = SavedFilePath(name + "_replayData");
    m_replaying = true;
    m_replayFrames.clear();
    m_savePath.swap(savePath);
    m_loadPath.swap(loadPath);
    m_pendingFileOperation = FileOperation::StartReplay;
    m_replayName.swap(replayPath);
    m_replayFrameIndex = 0;
    return true;
}

void Game::ReplayStop()
{
    if (!m_replaying)
        return;
    EndReplay();
}

void Game::EndReplay()
{
    // The running game's return is asked for first: a replay that memory refuses to end goes on.
    Load(kRunningGameSave);
    m_replaying = false;
}

bool Game::WriteReplayFile(std::string& error)
{
    return Core::WriteFileAtomically(
        m_replayName, [this](Core::File& file) { WriteReplayFrames(file, m_replayFrames); }, error);
}

void Game::ReadReplayFile()
{
    Core::DiskFile file(m_replayName.c_str(), Core::DiskFile::ModeRead);
    if (file.HasFailed() || !ReadReplayFrames(file, m_replayFrames)) {
        if (!file.GetError().empty())
            Core::ReportRefusal(m_replayName, file.GetError());
        m_pendingFileOperation = FileOperation::Idle;
        m_replaying = false;
    }
}

void Game::RecordReplayFrame(float dt)
{
    // A replay file holds at most this many frames: a longer recording keeps its first ones, so
    // that what is written is always read back.
    if (m_replayFrames.size() >= static_cast<std::size_t>(kMaxReplayFrames))
        return;
    ReplayFrame frame;
    if (Core::Ptr<Input::Keyboard> keyboard = GetKeyboard()) {
        ReplayChangeSet changes;
        if (keyboard->GetChanges(changes.codes, changes.states)) {
            frame.keyboardChanged = true;
            frame.keyboardChanges = std::move(changes);
        }
    }
    if (Core::Ptr<Input::Mouse> mouse = GetMouse()) {
        ReplayChangeSet changes;
        if (mouse->GetChanges(frame.mouseFrame, changes.codes, changes.states)) {
            frame.mouseChanged = true;
            frame.mouseChanges = std::move(changes);
        }
    }
    frame.dt = dt;
    m_replayFrames.push_back(std::move(frame));
}

void Game::FeedReplayFrame(float& dt)
{
    Core::Ptr<Input::Keyboard> keyboard = GetKeyboard();
    if (keyboard && keyboard->IsTriggered(keyboard->GetStopKey())) {
        EndReplay();
        keyboard->Reset();
        keyboard->ClearStartLatch();
        return;
    }
    if (m_replayFrameIndex >= m_replayFrames.size()) {
        EndReplay();
        return;
    }
    const ReplayFrame& frame = m_replayFrames[m_replayFrameIndex];
    if (keyboard) {
        if (frame.keyboardChanged && frame.keyboardChanges) {
            keyboard->ApplyChanges(frame.keyboardChanges->codes, frame.keyboardChanges->states);
        } else {
            keyboard->Reset();
            keyboard->ClearStartLatch();
        }
    }
    if (Core::Ptr<Input::Mouse> mouse = GetMouse()) {
        static const Input::CodeList kNoButtons;
        static const Input::KeyStateList kNoStates;
        if (frame.mouseChanged && frame.mouseChanges)
            mouse->ApplyChanges(frame.mouseFrame, frame.mouseChanges->codes, frame.mouseChanges->states);
        else
            mouse->ApplyChanges(frame.mouseFrame, kNoButtons, kNoStates);
    }
    dt = frame.dt;
    ++m_replayFrameIndex;
    if (m_replayFrameIndex == m_replayFrames.size())
        EndReplay();
}

} // namespace Brightloom
