// Levels, layers, viewports and cameras in saved games.
//
// A level is saved as an object and brings its layers, viewports, jukebox and objects with it
// through object references. Everything read here is outside input: objects are read as the class
// expected, counts go through the bounded reader, and a file whose parts contradict each other (an
// id-map entry whose object has another id, an object held by a layer that it does not name, a
// level, layer or camera that says it was already cleaned up, a script that is no plain name of a
// script file) is refused by failing the file. The game then puts back the game that was running.
#include "framework/Brightloom_Camera.h"
#include "framework/Brightloom_Game.h"
#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Sprite.h"
#include "framework/Brightloom_Viewport.h"

#include "collision/Collision_Engine.h"
#include "core/Core_File.h"
#include "core/Core_Path.h"
#include "core/Core_String.h"
#include "engine/Engine_Camera.h"
#include "engine/Engine_TransformationGroup.h"
#include "framework/Lua_ScriptEngine.h"
#include "math/Math_Serialization.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace Brightloom {

namespace {

std::string IdMapDisagreement(std::int32_t id)
{
    // Every pass and every lookup by id trusts the map; a disagreeing entry would have an object
    // ended or found under an id that is not its own.
    return "a layer's id map entry " + std::to_string(id) + " disagrees with its object";
}

std::string ReadStdString(Core::File& file)
{
    Core::String text;
    Core::ReadString(file, text);
    return std::string(text.data(), text.size());
}

// Level scripts named by a save must be plain names of text scripts in the script folder.
const char* CheckLevelScript(const std::string& name)
{
    if (name.find_first_of(std::string_view("\\/\0", 3)) != std::string::npos || name.find("..") != std::string::npos)
        return "is not a plain file name";
    const std::string path = Game::GetDirectory() + "\\Resources\\Scripts\\" + name;
    if (const LuaScript* loaded = FindScript(path.c_str()); loaded && loaded->GetChunk())
        return nullptr;
    std::FILE* stream = Core::OpenSystemFile(path, "rb");
    if (!stream)
        return "names no script file";
    const int first = std::fgetc(stream);
    std::fclose(stream);
    return first == 0x1B ? "is a precompiled chunk" : nullptr;
}

} // namespace

// --- level --------------------------------------------------------------------------------------

void Level::Save(Core::File& file)
{
    file.WriteInt32(static_cast<std::int32_t>(m_layers.size()));
    for (const Core::Ptr<Layer>& layer : m_layers)
        file.WriteObject(layer.Get());
    file.WriteInt32(static_cast<std::int32_t>(m_viewports.size()));
    for (const Core::Ptr<Viewport>& viewport : m_viewports)
        file.WriteObject(viewport.Get());
    Math::Write(file, m_clearColor);
    Core::WriteString(file, m_name);
    file.WriteObject(m_jukeBox.Get());
    file.WriteBool(m_cleanedUp);
    file.WriteBool(m_clearBackBuffer);
    Core::WriteString(file, m_script ? std::string_view(m_scriptName) : std::string_view());
    // The objects each sprite's contacts refer to, by id; the counts come from the collision
    // results the game restores before the level.
    std::vector<GameObject*> objects;
    GetGameObjects(objects);
    for (GameObject* object : objects) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(object))
            sprite->SaveCollidedSpriteIds(file);
    }
    if (!m_script || m_script->IsNotLoaded())
        return;
    for (const Core::Ptr<Core::Object>& managed : m_managedObjects) {
        if (managed)
            managed->Save(file);
    }
    m_script->CallFunction("Save", 0);
}

void Level::Load(Core::File& file)
{
    std::int32_t layerCount = 0;
    if (!file.ReadCount(layerCount, 1, Core::File::kMaxCount, "layer count"))
        return;
    std::vector<Layer*> layers;
    for (std::int32_t i = 0; i < layerCount; ++i) {
        Layer* layer = file.ReadObject<Layer>();
        if (file.HasFailed())
            return;
        if (!layer) {
            file.Fail("the level lists a null layer");
            return;
        }
        layers.push_back(layer);
    }
    std::int32_t viewportCount = 0;
    if (!file.ReadCount(viewportCount, 1, Core::File::kMaxCount, "viewport count"))
        return;
    std::vector<Viewport*> viewports;
    for (std::int32_t i = 0; i < viewportCount; ++i) {
        Viewport* viewport = file.ReadObject<Viewport>();
        if (file.HasFailed())
            return;
        if (!viewport) {
            file.Fail("the level lists a null viewport");
            return;
        }
        viewports.push_back(viewport);
    }
    Math::Color clearColor;
    Math::Read(file, clearColor);
    const std::string name = ReadStdString(file);
    JukeBox* jukeBox = file.ReadObject<JukeBox>();
    bool cleanedUp = false;
    bool clearBackBuffer = false;
    file.ReadBool(cleanedUp);
    file.ReadBool(clearBackBuffer);
    const std::string scriptName = ReadStdString(file);
    if (file.HasFailed())
        return;
    if (cleanedUp) {
        // Its clean-up would never run, so its layers and objects would never leave the engines.
        file.Fail("the level is marked as cleaned up");
        return;
    }
    if (!scriptName.empty()) {
        if (const char* reason = CheckLevelScript(scriptName)) {
            file.Fail("level script refused: it " + std::string(reason));
            return;
        }
    }

    for (Layer* layer : layers) {
        if (std::int32_t id = 0; !layer->IdsAgree(id)) {
            file.Fail(IdMapDisagreement(id));
            return;
        }
    }
    for (Layer* layer : layers)
        AddLayer(layer);
    m_viewports.clear();
    for (Viewport* viewport : viewports)
        m_viewports.emplace_back(viewport);
    m_clearColor = clearColor;
    m_name = name;
    m_jukeBox = jukeBox;
    m_clearBackBuffer = clearBackBuffer;
    m_scriptName = scriptName;
    std::vector<GameObject*> objects;
    GetGameObjects(objects);
    for (GameObject* object : objects) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(object))
            sprite->LoadCollidedSprites(file, this);
        if (file.HasFailed())
            return;
    }
    if (m_scriptName.empty())
        return;
    LoadScript();
    if (!m_script || m_script->IsNotLoaded())
        return;
    for (const Core::Ptr<Core::Object>& managed : m_managedObjects) {
        if (managed)
            managed->Load(file);
    }
    m_script->CallFunction("Load", 0);
}

// --- layer --------------------------------------------------------------------------------------

void Layer::Save(Core::File& file)
{
    Core::WriteString(file, m_name);
    file.WriteFloat(m_zOrder);
    file.WriteFloat(m_scaleX);
    file.WriteFloat(m_scaleY);
    file.WriteFloat(m_rotation);
    file.WriteInt32(m_index);
    file.WriteBool(m_cleanedUp);
    file.WriteByte(m_collisionLayerId);
    file.WriteInt32(static_cast<std::int32_t>(m_objectsByName.size()));
    for (const auto& [name, list] : m_objectsByName) {
        Core::WriteString(file, name);
        file.WriteInt32(static_cast<std::int32_t>(list.objects.size()));
        for (const Core::Ptr<GameObject>& object : list.objects)
            file.WriteObject(object.Get());
    }
    file.WriteInt32(static_cast<std::int32_t>(m_objectsById.size()));
    for (const auto& [id, object] : m_objectsById) {
        file.WriteInt32(id);
        file.WriteObject(object.Get());
    }
    file.WriteInt32(static_cast<std::int32_t>(m_additionQueue.size()));
    for (const Core::Ptr<GameObject>& object : m_additionQueue)
        file.WriteObject(object.Get());
    file.WriteInt32(static_cast<std::int32_t>(m_removalQueue.size()));
    for (const Core::Ptr<GameObject>& object : m_removalQueue)
        file.WriteObject(object.Get());
    // The display flags. The display lists are never saved: the shown circles and lines are
    // saved as the layer's own objects and come back as such.
    file.WriteBool(m_visibleCollisionData);
    file.WriteBool(m_visibleLayerPartition);
    Math::Write(file, m_collisionDataColor);
    Math::Write(file, m_layerPartitionColor);
    Math::Write(file, m_collisionOrigin);
    file.WriteInt32(m_collisionWidth);
    file.WriteInt32(m_collisionHeight);
    file.WriteInt32(m_cellSize);
}

namespace {

// Reads count object references of game objects that must all be present and name `layer` (or no
// layer: cleaned up or never taken in).
bool ReadLayerObjects(Core::File& file, Layer* layer, std::vector<GameObject*>& out, const char* what)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, 1, Core::File::kMaxCount, what))
        return false;
    out.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        GameObject* object = file.ReadObject<GameObject>();
        if (file.HasFailed())
            return false;
        if (!object) {
            file.Fail(std::string("a layer's ") + what + " holds a null object");
            return false;
        }
        if (object->GetLayer() && object->GetLayer() != layer) {
            file.Fail("a layer holds game object " + std::to_string(object->GetID()) + " of another layer");
            return false;
        }
        out.push_back(object);
    }
    return true;
}

} // namespace

void Layer::Load(Core::File& file)
{
    const std::string name = ReadStdString(file);
    float zOrder = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float rotation = 0.0f;
    std::int32_t index = 0;
    bool cleanedUp = false;
    std::uint8_t collisionLayerId = 0;
    file.ReadFloat(zOrder);
    file.ReadFloat(scaleX);
    file.ReadFloat(scaleY);
    file.ReadFloat(rotation);
    file.ReadInt32(index);
    file.ReadBool(cleanedUp);
    file.ReadByte(collisionLayerId);
    if (file.HasFailed())
        return;
    if (cleanedUp) {
        // Its objects would never be cleaned up nor its static shapes leave the collision engine.
        file.Fail("a layer is marked as cleaned up");
        return;
    }
    m_name = name;
    m_zOrder = zOrder;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_rotation = rotation;
    m_index = index;
    m_cleanedUp = cleanedUp;
    m_collisionLayerId = collisionLayerId;
    Game* game = Game::GetInstance();
    Collision2D::CollisionEngine* collision = game ? game->GetCollisionEngine() : nullptr;
    // The collision engine was loaded before the level: the layer's collision layer is there when
    // the save had one.
    m_hasCollisionLayer = collision && collision->GetLayer(m_collisionLayerId) != nullptr;
    UpdateTransformation();

    std::int32_t nameCount = 0;
    // A name entry takes at least its length and its object count, and an entry of the index
    // read and of the layer's.
    using NameIndex = std::map<std::string, std::vector<Core::Ptr<GameObject>>>;
    using LayerNameIndex = decltype(m_objectsByName);
    if (!file.ReadCount(nameCount, 8, Core::File::kMaxCount, "name count") ||
        !file.TakeAllowance(nameCount,
                            sizeof(NameIndex::value_type) + sizeof(LayerNameIndex::value_type) + 8 * sizeof(void*),
                            "name index"))
        return;
    // An object listed under a name takes a few bytes of the file, and its slot in the list read
    // plus a node of the layer's list and one of its position index (with a bucket).
    constexpr std::int64_t kListingBytes = 2 * sizeof(Core::Ptr<GameObject>) + 8 * sizeof(void*);
    NameIndex byName;
    std::vector<GameObject*> objects;
    for (std::int32_t i = 0; i < nameCount; ++i) {
        const std::string objectName = ReadStdString(file);
        if (!ReadLayerObjects(file, this, objects, "name list") ||
            !file.TakeAllowance(static_cast<std::int64_t>(objects.size()), kListingBytes, "name list"))
            return;
        std::vector<Core::Ptr<GameObject>>& list = byName[objectName];
        for (GameObject* object : objects)
            list.emplace_back(object);
    }

    std::int32_t idCount = 0;
    // An entry takes at least its id and a presence byte.
    if (!file.ReadCount(idCount, 5, Core::File::kMaxCount, "object count"))
        return;
    std::map<std::int32_t, Core::Ptr<GameObject>> byId;
    for (std::int32_t i = 0; i < idCount; ++i) {
        std::int32_t id = 0;
        if (!file.ReadInt32(id))
            return;
        GameObject* object = file.ReadObject<GameObject>();
        if (file.HasFailed())
            return;
        // An object whose own load brought this layer in has not read its id yet: the level checks
        // it once everything is read.
        const bool idRead = object && !file.IsBeingRead(object);
        if (!object || (idRead && static_cast<std::int32_t>(object->GetID()) != id) || byId.count(id) != 0) {
            file.Fail(IdMapDisagreement(id));
            return;
        }
        if (object->GetLayer() && object->GetLayer() != this) {
            file.Fail("a layer holds game object " + std::to_string(id) + " of another layer");
            return;
        }
        byId[id] = object;
    }
    std::vector<GameObject*> additions;
    std::vector<GameObject*> removals;
    if (!ReadLayerObjects(file, this, additions, "addition queue") ||
        !ReadLayerObjects(file, this, removals, "removal queue"))
        return;

    bool visibleCollisionData = false;
    bool visibleLayerPartition = false;
    Math::Color collisionDataColor = m_collisionDataColor;
    Math::Color layerPartitionColor = m_layerPartitionColor;
    Math::Vector2D origin;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t cellSize = 1;
    file.ReadBool(visibleCollisionData);
    file.ReadBool(visibleLayerPartition);
    Math::Read(file, collisionDataColor);
    Math::Read(file, layerPartitionColor);
    Math::Read(file, origin);
    file.ReadInt32(width);
    file.ReadInt32(height);
    file.ReadInt32(cellSize);
    if (file.HasFailed())
        return;

    for (auto& [objectName, list] : byName) {
        // A name saved with no object comes back as one, so that the layer saves as it was read.
        m_objectsByName.try_emplace(objectName);
        for (const Core::Ptr<GameObject>& object : list)
            AddToNameIndex(object.Get(), objectName);
    }
    for (auto& [id, object] : byId) {
        m_objectsById[id] = object;
        m_sceneGroup->AddChild(Core::Ptr<Engine::Node>(object->GetNode()));
    }
    for (GameObject* object : additions)
        m_additionQueue.emplace_back(object);
    for (GameObject* object : removals)
        m_removalQueue.emplace_back(object);
    m_visibleCollisionData = visibleCollisionData;
    m_visibleLayerPartition = visibleLayerPartition;
    m_collisionDataColor = collisionDataColor;
    m_layerPartitionColor = layerPartitionColor;
    m_collisionOrigin = origin;
    m_collisionWidth = width;
    m_collisionHeight = height;
    m_cellSize = cellSize;
}

bool Layer::IdsAgree(std::int32_t& disagreeing) const
{
    for (const auto& [id, object] : m_objectsById) {
        if (static_cast<std::int32_t>(object->GetID()) != id) {
            disagreeing = id;
            return false;
        }
    }
    return true;
}

void Layer::GetQueuedGameObjects(std::vector<GameObject*>& out) const
{
    out.clear();
    for (const Core::Ptr<GameObject>& object : m_additionQueue)
        out.push_back(object.Get());
    for (const Core::Ptr<GameObject>& object : m_removalQueue)
        out.push_back(object.Get());
}

// --- viewport -----------------------------------------------------------------------------------

void Viewport::Save(Core::File& file)
{
    Core::WriteString(file, m_name);
    file.WriteObject(m_camera);
    file.WriteInt32(m_engineViewport->x);
    file.WriteInt32(m_engineViewport->y);
    file.WriteInt32(m_engineViewport->width);
    file.WriteInt32(m_engineViewport->height);
    Math::Write(file, m_engineViewport->GetClearColor());
    Game* game = Game::GetInstance();
    Level* level = game ? game->GetCurrentLevel() : nullptr;
    Core::WriteString(file, level ? std::string_view(level->GetName()) : std::string_view());
    const Core::String fileName = Core::GetFileName(m_background);
    Core::WriteString(file, std::string_view(fileName.data(), fileName.size()));
}

void Viewport::Load(Core::File& file)
{
    const std::string name = ReadStdString(file);
    Camera* camera = file.ReadObject<Camera>();
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    file.ReadInt32(x);
    file.ReadInt32(y);
    file.ReadInt32(width);
    file.ReadInt32(height);
    Math::Color clearColor;
    Math::Read(file, clearColor);
    const std::string levelName = ReadStdString(file);
    const std::string background = ReadStdString(file);
    if (file.HasFailed())
        return;
    m_name = name;
    m_camera = camera;
    Set(x, y, width, height);
    SetClearColor(clearColor);
    if (background.empty())
        return;
    // A name that would leave the backgrounds folder is refused by the one path conversion when
    // the image is opened: the viewport then shows the missing-image pattern.
    SetBackground(Game::GetDirectory() + "\\Resources\\Viewports Backgrounds\\" + levelName + "\\" + background);
}

// --- camera -------------------------------------------------------------------------------------

void Camera::Save(Core::File& file)
{
    GameObject::Save(file);
    file.WriteBool(m_cameraCleanedUp);
    file.WriteFloat(m_fieldOfView);
}

void Camera::Load(Core::File& file)
{
    GameObject::Load(file);
    bool cleanedUp = false;
    float fieldOfView = m_fieldOfView;
    file.ReadBool(cleanedUp);
    file.ReadFloat(fieldOfView);
    if (file.HasFailed())
        return;
    if (cleanedUp) {
        // A cleaned-up camera would stay named as a listener or a viewport's camera after its
        // object is gone.
        file.Fail("camera " + std::to_string(GetID()) + " is marked as cleaned up");
        return;
    }
    SetFOV(fieldOfView);
}

void Camera::SaveActiveListener(Core::File& file)
{
    file.WriteObject(GetActiveListener());
}

bool Camera::LoadActiveListener(Core::File& file)
{
    Camera* camera = file.ReadObject<Camera>();
    if (file.HasFailed())
        return false;
    if (camera)
        camera->MakeActiveListener();
    else
        ClearActiveListener();
    return true;
}

} // namespace Brightloom
