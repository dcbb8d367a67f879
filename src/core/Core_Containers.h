// Room taken ahead in vectors, for changes that are made whole or not at all.
//
// A change that adds to several lists (or adds to one and hands something over with it) first takes
// the room every list needs, and only then changes anything: once the room is there the additions
// allocate nothing and cannot fail, so memory that is refused leaves every list as it was, in its
// elements and in its capacity.
#pragma once

#include <cstddef>
#include <iterator>
#include <tuple>
#include <utility>

namespace Core {

// The room for one more element of a vector, taken ahead: a grown buffer (none when the vector has
// room already) that Give moves the vector's elements into. Taking it allocates, and changes
// nothing; giving it allocates nothing.
template <typename Vector>
class OneMoreRoom {
public:
    OneMoreRoom() = default;
    explicit OneMoreRoom(const Vector& list)
    {
        if (list.size() == list.capacity())
            m_grown.reserve(list.size() < 4 ? 4 : list.size() * 2);
    }

    // Afterwards `list` (the vector the room was taken for, unchanged since) takes one more element
    // without allocating.
    void Give(Vector& list)
    {
        if (m_grown.capacity() == 0)
            return;
        m_grown.insert(m_grown.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        list.swap(m_grown);
        Vector().swap(m_grown);
    }

private:
    Vector m_grown;
};

// Makes room for one more element in each of `lists`, all or nothing: afterwards each takes one
// more without allocating; when memory is refused (the allocation throws), no list has changed.
template <typename... Vectors>
void ReserveOneMoreInEach(Vectors&... lists)
{
    // Every room is taken (left to right, in the braces) before any list changes.
    std::tuple<OneMoreRoom<Vectors>...> rooms{OneMoreRoom<Vectors>(lists)...};
    std::apply([&lists...](auto&... room) { (room.Give(lists), ...); }, rooms);
}

} // namespace Core
