// The object model: every engine, framework and game object is a Core::Object with an intrusive,
// non-atomic reference count (a counted object belongs to one thread at a time) and eight virtual
// operations that every class keeps in the same order. Classes that must be re-created from a
// file or a network message register a factory under their qualified name in Core::ClassRegistry.
//
// New objects start at count 0: factories, clones and constructors hand out uncounted objects and
// whoever keeps one takes a reference (Core::Ptr).
//
// Ownership rules (the one place they are written; follow them in new code):
// - A member, container element or global that keeps a Core::Object (or another Core::Base) alive is
//   a Core::Ptr<T>. It never calls AddReference/ReleaseReference by hand: the Ptr counts, on every
//   exit, exception and move. A hand-written count is only for code that hands an object across a
//   boundary that cannot hold a Ptr (a Lua userdata, a C callback) and says so where it does.
// - Anything else a class owns is a value (a member, a std::vector<Shape>) or, when it must live on
//   the heap (polymorphic, large, or address-stable), a std::unique_ptr. Small values are not put
//   behind pointers.
// - A raw pointer or reference only borrows: it never deletes or releases, and the code that holds it
//   states (or makes obvious) why the object outlives it: a parent pointer, an argument used during
//   the call, an owner that is destroyed later.
// - A function returning a new uncounted object (Create, Clone, a factory) returns a raw pointer;
//   the caller puts it into a Ptr at once.
#pragma once

#include "core/Core_Memory.h"
#include "core/Core_ScriptLife.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <utility>

struct lua_State;

namespace Core {

class File;
class Object;

// Holds the reference count; also the base of a few counted classes that are no Core::Object.
class Base {
public:
    Base() = default;
    Base(const Base&) : m_referenceCount(0) {}
    Base& operator=(const Base&) { return *this; }

    int GetReferenceCount() const { return m_referenceCount; }
    void AddReference() { ++m_referenceCount; }
    // Returns the count after the decrement.
    int DropReference() { return --m_referenceCount; }

protected:
    ~Base() = default;

private:
    int m_referenceCount = 0;
};

class Object : public Base {
public:
    Object() = default;
    // A copy starts uncounted; nothing of the source's Core::Object part is copied but whether it
    // is the scripts' doing (IsScriptsDoing), which makes the copy one a script made.
    Object(const Object& source) : Base(), m_madeByScript(source.IsScriptsDoing() || MadeDuringAScriptsCall()) {}
    Object& operator=(const Object&) { return *this; }

    // Slot 1: the object's per-object script (null: none).
    virtual void* GetScript();
    // Slot 2: pushes a userdata holding this object's address, with the metatable registered under
    // the class's script name (Core::PushObjectToScript, which converts the address to that
    // class's own when the class is registered with a Core::ScriptClass).
    virtual void PushToScript(lua_State* state);
    // Slot 3: the deleting destructor.
    virtual ~Object();
    // Slot 4: a new uncounted object of the same class that copies this one.
    virtual Object* Clone();
    // Slots 5 and 6: the object's own fields, in declaration order.
    virtual void Save(File& file);
    virtual void Load(File& file);
    // Slot 7: the registered class name.
    virtual const char* GetClassName() const;
    // Slot 8: the object's size in bytes.
    virtual std::size_t GetSize() const;

    // The script class name under which PushToScript's metatable is registered.
    virtual const char* GetScriptClassName() const { return "Object"; }

    // The life the script values of this object hold: cut when the object goes, so a value kept
    // after it never reaches the freed object (core/Core_ScriptLife.h). A copy has a life of its own.
    const ScriptLife& GetScriptLife() const { return m_scriptLife; }

    // Whether a script made the object: it was made during a script's method call, or is a copy of
    // one that is the scripts' doing.
    bool IsMadeByScript() const { return m_madeByScript; }
    // Whether the object is the scripts' doing: a script made it, or a script's method call on it
    // (or one that took it as an argument) left blocks charged to the scripts, such as a name it
    // set. An object scripts only read is the engine's own. A whole copy of one that is the
    // scripts' doing is the scripts' doing too, whoever asks for it.
    bool IsScriptsDoing() const { return m_madeByScript || m_scriptLife.HoldsScriptsBlocks(); }

    // What the object holds, in bytes: its own size and what it keeps on the heap for itself
    // (names, lists, buffers, its script and the chunk kept for it). What a copy of it will take,
    // checked against the script memory before a script's copy begins. Each class that keeps more
    // than its size says so here, in one place.
    virtual std::size_t GetHeldBytes() const { return GetSize(); }

    static Object* Create();

    // Pool family: every object class allocates from the size-class pools.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const char* sourceTag, int line);
    static void operator delete(void* block, std::size_t size) noexcept;
    // Runs only when a constructor called by the tagged new throws. This form is given no size, so
    // every object block carries a small header with its size, and the block goes back to its pool.
    static void operator delete(void* block, const char* sourceTag, int line) noexcept;

private:
    static bool MadeDuringAScriptsCall() { return MemoryDetail::t_scriptCallsInProgress > 0; }

    bool m_madeByScript = MadeDuringAScriptsCall();
    ScriptLife m_scriptLife;
};

// Drops one reference; destroys the object when the count reaches 0. The pointer itself is left
// as it was.
void ReleaseReference(Object* object);

template <typename T>
void ReleaseReference(T*& object)
{
    ReleaseReference(static_cast<Object*>(object));
}

// Counted assignment: reference the new object first, then release the old one.
template <typename T, typename U>
void AssignReference(T*& slot, U* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddReference();
    T* old = slot;
    slot = value;
    if (old)
        ReleaseReference(static_cast<Object*>(old));
}

// The intrusive smart pointer: one raw pointer wide.
template <typename T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddReference();
    }
    Ptr(const Ptr& other) : Ptr(other.m_object) {}
    template <typename U>
    Ptr(const Ptr<U>& other) : Ptr(other.Get()) {}
    Ptr(Ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~Ptr()
    {
        if (m_object)
            ReleaseReference(static_cast<Object*>(m_object));
    }

    Ptr& operator=(T* object)
    {
        AssignReference(m_object, object);
        return *this;
    }
    Ptr& operator=(const Ptr& other) { return *this = other.m_object; }
    template <typename U>
    Ptr& operator=(const Ptr<U>& other) { return *this = other.Get(); }
    Ptr& operator=(Ptr&& other) noexcept
    {
        if (this != &other) {
            T* old = m_object;
            m_object = std::exchange(other.m_object, nullptr);
            if (old)
                ReleaseReference(static_cast<Object*>(old));
        }
        return *this;
    }
    Ptr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    void Reset()
    {
        T* old = std::exchange(m_object, nullptr);
        if (old)
            ReleaseReference(static_cast<Object*>(old));
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const Ptr& other) const { return m_object == other.m_object; }
    bool operator==(const T* other) const { return m_object == other; }

private:
    T* m_object = nullptr;
};

using Factory = Object* (*)();

struct ClassRegistration {
    ClassRegistration() = default;
    // Stores both and enters name -> {name, factory}; an existing entry is kept.
    ClassRegistration(const char* className, Factory factory);

    const char* name = "";
    Factory factory = nullptr;
};

class ClassRegistry {
public:
    static ClassRegistry& GetInstance();

    // Inserts unless the name is present (the first registration wins).
    void Register(const ClassRegistration& registration);
    // A new uncounted object of the named class, or null. An unknown name is entered with an empty
    // record, so later calls for it return null too.
    Object* CreateObject(const char* className);
    // Looks the name up without changing the registry (for readers of untrusted data).
    const ClassRegistration* Find(const char* className) const;
    std::size_t GetCount() const { return m_classes.size(); }

    // Entries in registry order, for tests and tools.
    template <typename F>
    void ForEach(F&& visit) const
    {
        for (const auto& [name, registration] : m_classes)
            visit(name.c_str(), registration);
    }

private:
    ClassRegistry() = default;
    // std::string compares byte by byte as unsigned characters, the order of strcmp.
    std::map<std::string, ClassRegistration, std::less<>> m_classes;
};

} // namespace Core

// Registers a class's factory at start-up: `VW_REGISTER_CLASS(Engine::Sprite, "Engine::Sprite")`.
#define VW_REGISTER_CLASS_NAMED(variable, factory, name) \
    static const ::Core::ClassRegistration variable(name, factory)
