// What the renderer last sent to OpenGL, one record per OpenGL setting it makes, so that a call
// that would set the value OpenGL already holds can be left out. The software rasterizer copies
// and re-validates its whole drawing state at the first draw after any state call, whatever the
// value, so a draw between a restore and an apply of the same states paid that copy twice.
//
// Every value is recorded whether or not it is skipped, so switching the savings on finds the
// records true. A record is "unknown" until its first call, and again after Forget: code that
// changes OpenGL behind the renderer (texture uploads bind, deletions unbind, direct OpenGL in
// tests and benchmarks) makes the renderer forget what that changed.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Renderer {

class GLStateCache {
public:
    static constexpr int kUnits = 32;
    static constexpr int kMatrixUnits = 8;

    enum Slot : int {
        kActiveTexture,
        kClientActiveTexture,
        kMatrixMode,
        kModelView,
        kProjection,
        kViewport,
        kDepthRange,
        kColor,
        kBlend,
        kAlphaTest,
        kDepthTest,
        kCullFace,
        kFog,
        kScissorTest,
        kStencilTest,
        kPolygonOffsetFill,
        kDither,
        kLighting,
        kNormalize,
        kLineStipple,
        kLineSmooth,
        kPointSmooth,
        kBlendFunc,
        kAlphaFunc,
        kDepthMask,
        kDepthFunc,
        kCullFaceMode,
        kStencilMask,
        kStencilFunc,
        kStencilOp,
        kShadeModel,
        kPolygonMode,
        kFogMode,
        kFogColor,
        kFogDensity,
        kFogStart,
        kFogEnd,
        kScissorBox,
        kColorMask,
        kLineWidth,
        kPointSize,
        kPolygonOffset,
        kLightModelLocalViewer,
        kLightModelAmbient,
        kMaterialAmbient,
        kMaterialDiffuse,
        kMaterialSpecular,
        kMaterialEmission,
        kMaterialShininess,
        kLineStipplePattern,
        kVertexArray,
        kVertexPointer,
        kNormalArray,
        kNormalPointer,
        kColorArray,
        kColorPointer,
        kSecondaryColorArray,
        kSecondaryColorPointer,
        // Per texture-matrix unit (8 of them), then per texture unit (32).
        kTextureMatrix,
        kTexture1D = kTextureMatrix + kMatrixUnits,
        kTexture2D = kTexture1D + kMatrixUnits,
        kTexGenS = kTexture2D + kMatrixUnits,
        kTexGenT = kTexGenS + kMatrixUnits,
        kTexGenR = kTexGenT + kMatrixUnits,
        kTexGenQ = kTexGenR + kMatrixUnits,
        kTexEnvMode = kTexGenQ + kMatrixUnits,
        kBinding1D = kTexEnvMode + kMatrixUnits,
        kBinding2D = kBinding1D + kUnits,
        kTexCoordArray = kBinding2D + kUnits,
        kTexCoordPointer = kTexCoordArray + kUnits,
        kSlotCount = kTexCoordPointer + kUnits,
        // No record: always sent (a per-unit setting while OpenGL's active unit is not known).
        kNoSlot = -1,
    };

    // Records the values of `slot`; true when they must go to OpenGL: the savings are off, the
    // record is unknown, or it holds other values. Floats compare bit for bit.
    template <typename... Values>
    bool Send(int slot, bool savings, const Values&... values)
    {
        if (slot < 0 || slot >= kSlotCount)
            return true;
        Entry fresh;
        (Pack(fresh, values), ...);
        Entry& entry = m_entries[static_cast<std::size_t>(slot)];
        const bool same = entry.known && entry.count == fresh.count &&
                          std::memcmp(entry.words, fresh.words, sizeof(std::uint32_t) * fresh.count) == 0;
        entry = fresh;
        entry.known = true;
        return !(savings && same);
    }

    // Records a whole matrix (16 floats).
    bool SendMatrix(int slot, bool savings, const float* m)
    {
        if (slot < 0 || slot >= kSlotCount)
            return true;
        Entry& entry = m_entries[static_cast<std::size_t>(slot)];
        const bool same = entry.known && entry.count == 16 && std::memcmp(entry.words, m, 16 * sizeof(float)) == 0;
        std::memcpy(entry.words, m, 16 * sizeof(float));
        entry.count = 16;
        entry.known = true;
        return !(savings && same);
    }

    // The single integer recorded in `slot`; `unknown` without a record.
    int Recorded(int slot, int unknown) const
    {
        if (slot < 0 || slot >= kSlotCount)
            return unknown;
        const Entry& entry = m_entries[static_cast<std::size_t>(slot)];
        return entry.known && entry.count == 1 ? static_cast<int>(entry.words[0]) : unknown;
    }

    void Forget(int slot)
    {
        if (slot >= 0 && slot < kSlotCount)
            m_entries[static_cast<std::size_t>(slot)].known = false;
    }

    void ForgetAll()
    {
        for (Entry& entry : m_entries)
            entry.known = false;
    }

private:
    struct Entry {
        bool known = false;
        std::uint8_t count = 0;
        std::uint32_t words[16] = {};
    };

    template <typename T>
    static void Pack(Entry& entry, const T& value)
    {
        if constexpr (std::is_pointer_v<T>) {
            const auto bits = reinterpret_cast<std::uintptr_t>(value);
            Put(entry, static_cast<std::uint32_t>(bits));
            Put(entry, static_cast<std::uint32_t>(static_cast<std::uint64_t>(bits) >> 32));
        } else if constexpr (std::is_same_v<T, float>) {
            Put(entry, std::bit_cast<std::uint32_t>(value));
        } else if constexpr (std::is_same_v<T, double>) {
            const auto bits = std::bit_cast<std::uint64_t>(value);
            Put(entry, static_cast<std::uint32_t>(bits));
            Put(entry, static_cast<std::uint32_t>(bits >> 32));
        } else {
            Put(entry, static_cast<std::uint32_t>(value));
        }
    }

    static void Put(Entry& entry, std::uint32_t word)
    {
        if (entry.count < 16)
            entry.words[entry.count++] = word;
    }

    std::array<Entry, kSlotCount> m_entries{};
};

} // namespace Renderer
