// The script tables of the game-object classes, composed from shared record lists.
//
// The "GameObject" table is constant data. The framework's derived classes (Sprite, Text, Camera,
// Sound, ParticleSystem) each list exactly their own records: a selection of the game object's
// records in the game object's order, a few shared records that the game object's own table lacks
// ("SaveNetworkData", "LoadNetworkData", "Clone"), and the class's own. Their script classes name
// "GameObject" as parent, so their objects pass wherever a game object is expected, but take no
// methods through it (Core::ScriptClassInfo::ownMethodsOnly): a sprite does not answer
// "ChangeNetworkOwner", and the game object does not answer "Clone".
//
// A composed table is built once, on first use, and lives until the program ends. The shared
// lists are constant-initialized, so a table may be built by a static initializer in any file.
#pragma once

#include "core/Core_Script.h"
#include "framework/Brightloom_GameObject.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Brightloom {

// The 111 records of the "GameObject" table, in their order, with the end record.
extern constinit const Core::ScriptMethodRecord<GameObject> kGameObjectScriptTable[];
// Game-object records that derived tables list but the game object's own does not.
extern constinit const Core::ScriptMethodRecord<GameObject> kGameObjectSharedExtraRecords[];

// Drops the references of copies made by "Clone" whose script values have been collected (see
// Brightloom_GameObjectQueryBindings.cpp). A copy held off below, one a script's method call in
// progress is on or was handed as an argument (Core::IsInRunningScriptCall), or one whose own
// script is in the engine's call into scripts in progress, stays queued for a later call.
void ReleaseDroppedClones();
// Collects `state` in full and frees the copies that scripts dropped, for a charge to the script
// ledger that does not fit (ChargeScriptEngineMemory): the first collection takes a dropped copy's
// value, which queues the copy, and once copies are freed a second takes their scripts' threads.
void CollectDroppedClones(lua_State* state);
// Holds `object` off ReleaseDroppedClones until the matching EndHoldOffRelease: for an object the
// engine works on while the script value that held it may have been dropped (the object of a
// script method is off the script's stack while the method runs), where a charge to the ledger
// may free dropped copies (ChargeScriptEngineMemory).
void HoldOffRelease(const Core::Object& object);
void EndHoldOffRelease(const Core::Object& object);

class KeptFromRelease {
public:
    explicit KeptFromRelease(const Core::Object& object) : m_object(object) { HoldOffRelease(object); }
    ~KeptFromRelease() { EndHoldOffRelease(m_object); }
    KeptFromRelease(const KeptFromRelease&) = delete;
    KeptFromRelease& operator=(const KeptFromRelease&) = delete;

private:
    const Core::Object& m_object;
};
// The whole of a script's "Clone" of `source` (a game object's, a particle emitter's): the room
// checked ahead, the copy made, readied by `ready` (null: nothing to ready; false: the copy is not
// handed over and 0 is returned), and pushed as the script value that owns it (see
// Brightloom_GameObjectQueryBindings.cpp); returns 1. The copy is held until that value owns it, so
// a copy that memory refuses on the way goes with its script before the call fails with "not
// enough memory". The value is made whatever the state holds, so the copy never ends up with no
// owner; a state then past its limit fails the call as well, and the copy goes with the dropped
// value.
int CloneForScript(lua_State* state, Core::Object& source, bool (*ready)(Core::Object& copy));

// The shared record of that name (from either list), or null.
const Core::ScriptMethodRecord<GameObject>* FindSharedGameObjectRecord(const char* name);

template <typename T>
class ScriptTableBuilder {
public:
    using Record = Core::ScriptMethodRecord<T>;

    // One shared record by name; an unknown name is a programming error and is skipped.
    ScriptTableBuilder& Shared(const char* name)
    {
        if (const Core::ScriptMethodRecord<GameObject>* record = FindSharedGameObjectRecord(name))
            m_records.push_back(Record{record->name, static_cast<int (T::*)(lua_State*)>(record->function), record->ended});
        return *this;
    }

    // The game object's records from `first` to `last` in its order, leaving out `without`.
    ScriptTableBuilder& SharedRange(const char* first, const char* last,
                                    std::initializer_list<const char*> without = {})
    {
        bool inside = false;
        for (const auto* record = kGameObjectScriptTable; record->name; ++record) {
            if (!inside && std::strcmp(record->name, first) == 0)
                inside = true;
            if (!inside)
                continue;
            bool left = false;
            for (const char* name : without)
                left = left || std::strcmp(name, record->name) == 0;
            if (!left)
                m_records.push_back(Record{record->name, static_cast<int (T::*)(lua_State*)>(record->function), record->ended});
            if (std::strcmp(record->name, last) == 0)
                break;
        }
        return *this;
    }

    // The class's own records, up to their end record.
    ScriptTableBuilder& Own(const Record* records)
    {
        for (; records && records->name; ++records)
            m_records.push_back(*records);
        return *this;
    }

    // The finished table with its end record; kept for the life of the program.
    const Record* Build()
    {
        m_records.push_back(Record{nullptr, nullptr});
        // Held only through the class's registration record, which outlives every use.
        auto* table = new Record[m_records.size()];
        std::copy(m_records.begin(), m_records.end(), table);
        return table;
    }

private:
    std::vector<Record> m_records;
};

} // namespace Brightloom
