/*
 * Gives engine objects their memory, their end and their creation by name. Both forms of operator
 * new put the block's total size in front of the object, and operator delete steps back to read
 * it. ReleaseReference leads into that path when a count reaches zero. Static registrations fill
 * the map that CreateObject searches.
 */
#include "core/Core_Object.h"

#include "core/Core_Script.h"

#include <cstdint>
#include <cstdlib>

namespace Core {

namespace {

// Every object block starts with this header so that the block can be returned to its pool from the
// placement delete that runs when a constructor throws (that form is given no size).
constexpr std::size_t kObjectHeader = 16;

void* AllocateObject(std::size_t size, const char* tag, int line)
{
    // A 40-byte object makes this 56; the header keeps 56, so Free later gets the same number
    // Allocate was given.
    const std::size_t total = size + kObjectHeader;
    void* block =
        MemoryDetail::AllocateBlock(total, 0, [total] { return PoolAllocator::GetInstance().Allocate(total); });
    if (!block)
        ThrowBadAllocation();
    *static_cast<std::size_t*>(block) = total;
    void* object = static_cast<unsigned char*>(block) + kObjectHeader;
    TrackAllocation(object, 0, size, tag, line);
    return object;
}

void FreeObject(void* object) noexcept
{
    if (!object)
        return;
    // Tracking was given the object's address, not the block's, and must drop it before the block
    // goes back and the address can be reused.
    TrackRelease(object, 0);
    void* block = static_cast<unsigned char*>(object) - kObjectHeader;
    const std::size_t total = *static_cast<std::size_t*>(block);
    MemoryDetail::FreeBlock(block, [block, total] { PoolAllocator::GetInstance().Free(block, total); });
}

const ClassRegistration g_objectRegistration("Object", &Object::Create);

} // namespace

void* Object::GetScript()
{
    return nullptr;
}

void Object::PushToScript(lua_State* state)
{
    PushObjectToScript(state, this);
}

Object::~Object() = default;

Object* Object::Clone()
{
    return VW_NEW(Core_Object) Object();
}

void Object::Save(File&) {}
void Object::Load(File&) {}

const char* Object::GetClassName() const
{
    return "Object";
}

std::size_t Object::GetSize() const
{
    return sizeof(Object);
}

Object* Object::Create()
{
    return VW_NEW(Core_Object) Object();
}

void* Object::operator new(std::size_t size)
{
    return AllocateObject(size, "unknown", -1);
}

void* Object::operator new(std::size_t size, const char* sourceTag, int line)
{
    return AllocateObject(size, sourceTag, line);
}

void Object::operator delete(void* block, std::size_t) noexcept
{
    FreeObject(block);
}

void Object::operator delete(void* block, const char*, int) noexcept
{
    FreeObject(block);
}

void ReleaseReference(Object* object)
{
    if (!object)
        return;
    // A count of 1 drops to 0 and deletes. An object never counted drops to -1 and stays, so call
    // this only for a reference that was taken.
    if (object->DropReference() == 0)
        delete object;
}

ClassRegistration::ClassRegistration(const char* className, Factory factoryFunction)
    : name(className)
    , factory(factoryFunction)
{
    ClassRegistry::GetInstance().Register(*this);
}

ClassRegistry& ClassRegistry::GetInstance()
{
    // Built on first use, so static registrations in different source files may run in any order.
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::Register(const ClassRegistration& registration)
{
    m_classes.emplace(registration.name, registration);
}

Object* ClassRegistry::CreateObject(const char* className)
{
    if (!className)
        return nullptr;
    auto it = m_classes.find(std::string_view(className));
    // Register does not replace this empty record, so a name must be registered before it is first
    // asked for.
    if (it == m_classes.end())
        it = m_classes.emplace(className, ClassRegistration()).first;
    return it->second.factory ? it->second.factory() : nullptr;
}

const ClassRegistration* ClassRegistry::Find(const char* className) const
{
    if (!className)
        return nullptr;
    auto it = m_classes.find(std::string_view(className));
    // An empty record left by CreateObject counts as not found.
    if (it == m_classes.end() || !it->second.factory)
        return nullptr;
    return &it->second;
}

} // namespace Core
