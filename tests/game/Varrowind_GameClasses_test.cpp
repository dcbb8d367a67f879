// The twelve classes of the game exist and are re-created by their plain names.
#include "core/Core_Object.h"
#include "game/Varrowind_BulletClass.h"
#include "game/Varrowind_CursorClass.h"
#include "game/Varrowind_Effects.h"
#include "game/Varrowind_EnemyClass.h"
#include "game/Varrowind_GemClass.h"
#include "game/Varrowind_Instructions.h"
#include "game/Varrowind_Levels.h"
#include "game/Varrowind_ShipSprite.h"
#include "game/Varrowind_WardClass.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// Makes one object of each listed class through the class registry, by plain name alone, and
// compares it with what the compiler knows of that class: its dynamic type, its name and its size.
// The table pairs the names with those facts, and its sprite flag picks the rows that also go
// through a clone. The cloned object must be a separate one that carries the state of the first.
struct Registered {
    const char* name;
    std::size_t size;
    const std::type_info& type;
    bool sprite;
};

// The four levels carry false, so they stop after the checks on type, name and size.
const Registered kClasses[] = {
    {"BulletClass", sizeof(BulletClass), typeid(BulletClass), true},
    {"CursorClass", sizeof(CursorClass), typeid(CursorClass), true},
    {"Effects", sizeof(Effects), typeid(Effects), true},
    {"EnemyClass", sizeof(EnemyClass), typeid(EnemyClass), true},
    {"GemClass", sizeof(GemClass), typeid(GemClass), true},
    {"Instructions", sizeof(Instructions), typeid(Instructions), true},
    {"Level1", sizeof(Level1), typeid(Level1), false},
    {"Level2", sizeof(Level2), typeid(Level2), false},
    {"Level3", sizeof(Level3), typeid(Level3), false},
    {"Level4", sizeof(Level4), typeid(Level4), false},
    {"ShipSprite", sizeof(ShipSprite), typeid(ShipSprite), true},
    {"WardClass", sizeof(WardClass), typeid(WardClass), true},
};

} // namespace

TEST(GameClasses, EachNameCreatesItsClass)
{
    for (const Registered& c : kClasses) {
        SCOPED_TRACE(c.name);
        // An ASSERT here ends the whole test, so the names after a missing one go unchecked; the
        // trace tells which name it was.
        ASSERT_NE(Core::ClassRegistry::GetInstance().Find(c.name), nullptr);
        Core::Ptr<Core::Object> object = Core::ClassRegistry::GetInstance().CreateObject(c.name);
        ASSERT_TRUE(object);
        // typeid on the dereferenced pointer gives the dynamic type, so a base class made in its
        // place would fail.
        EXPECT_EQ(typeid(*object), c.type);
        EXPECT_STREQ(object->GetClassName(), c.name);
        EXPECT_EQ(object->GetSize(), c.size);
        if (!c.sprite)
            continue;
        auto* sprite = dynamic_cast<Brightloom::Sprite*>(object.Get());
        ASSERT_NE(sprite, nullptr);
        sprite->SetName("original");
        sprite->SetOpacity(0.25f);
        Core::Ptr<Core::Object> clone = object->Clone();
        ASSERT_TRUE(clone);
        EXPECT_EQ(typeid(*clone), c.type);
        auto* copy = dynamic_cast<Brightloom::Sprite*>(clone.Get());
        EXPECT_FLOAT_EQ(copy->GetOpacity(), 0.25f);
        EXPECT_NE(copy, sprite);
    }
    // Names carry no namespace and are exact.
    EXPECT_EQ(Core::ClassRegistry::GetInstance().Find("Varrowind::GemClass"), nullptr);
    EXPECT_EQ(Core::ClassRegistry::GetInstance().Find("gemclass"), nullptr);
}
