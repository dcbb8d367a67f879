// The GUI's rectangles: NRectangle (position and size) and TRectangle (the same with a texture
// coordinate pair per corner), the intersection and the textured clipping that every GUI draw
// goes through, and the script's size tables.
//
// GUI coordinates are window pixels with the origin at the bottom left and y growing upwards: a
// rectangle is its left edge, bottom edge, width and height. A rectangle is valid when it is at
// least 1 by 1; anything smaller is treated as nothing to draw.
//
// Rectangles are plain values (no reference count). A script sees one as a userdata of the
// "NRectangle" table; rectangles that scripts receive as results are copies owned by the script
// and freed by its collector.
#pragma once

#include "core/Core_ScriptLife.h"

struct lua_State;

namespace GUI {

class NRectangle {
public:
    NRectangle() = default;
    NRectangle(float leftValue, float bottomValue, float widthValue, float heightValue)
        : left(leftValue), bottom(bottomValue), width(widthValue), height(heightValue)
    {
    }

    // Slot 1: rectangles carry no script of their own.
    virtual void* GetScript() { return nullptr; }
    // Slot 2: a userdata holding this rectangle's address, metatable "NRectangle".
    virtual void PushToScript(lua_State* state);

    float GetLeft() const { return left; }
    float GetBottom() const { return bottom; }
    float GetWidth() const { return width; }
    float GetHeight() const { return height; }
    float GetRight() const { return left + width; }
    float GetTop() const { return bottom + height; }
    void SetLeft(float value) { left = value; }
    void SetBottom(float value) { bottom = value; }
    void SetWidth(float value) { width = value; }
    void SetHeight(float value) { height = value; }

    // Edges included.
    bool Contains(float x, float y) const { return left <= x && x <= left + width && bottom <= y && y <= bottom + height; }
    bool IsValid() const { return width >= 1.0f && height >= 1.0f; }

    bool operator==(const NRectangle& other) const
    {
        return left == other.left && bottom == other.bottom && width == other.width && height == other.height;
    }

    float left = 0.0f;
    float bottom = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // The life of this rectangle's place, which its script values hold (core/Core_ScriptLife.h).
    const Core::ScriptLife& GetScriptLife() const { return m_scriptLife; }

private:
    Core::ScriptLife m_scriptLife;
};

// Texture coordinates u[k], v[k] of corner k: 0 bottom-left, 1 bottom-right, 2 top-right,
// 3 top-left. A new rectangle maps the whole texture: (0, 0), (1, 0), (1, 1), (0, 1).
class TRectangle : public NRectangle {
public:
    TRectangle() = default;
    TRectangle(float leftValue, float bottomValue, float widthValue, float heightValue)
        : NRectangle(leftValue, bottomValue, widthValue, heightValue)
    {
    }
    explicit TRectangle(const NRectangle& rectangle) : NRectangle(rectangle) {}

    void SetTexCoord(int corner, float uValue, float vValue)
    {
        u[corner] = uValue;
        v[corner] = vValue;
    }

    float u[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    float v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// Writes the intersection of a and b into out in every case (its width or height may be below 1
// or negative) and returns whether it is valid.
bool Intersect(NRectangle& out, const NRectangle& a, const NRectangle& b);

// Clips a textured rectangle to clip, cutting its texture coordinates in the same proportions,
// so the part kept shows the same part of the texture as before. False, out untouched, when
// less than 1 by 1 remains.
bool ClipTextured(TRectangle& out, const TRectangle& rectangle, const NRectangle& clip);

// Pushes a copy of the rectangle owned by the script (freed by its collector); returns 1.
int PushRectangleCopy(lua_State* state, const NRectangle& rectangle);

} // namespace GUI
