// Particle systems: the scene-graph leaf that draws a fixed number of particles as camera-facing,
// textured, coloured quads in one render item. It holds only what is drawn (position, size,
// rotation, colour); the framework's particle system moves, ages and emits them and writes their
// values here every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Engine_Mesh.h"
#include "engine/Engine_Node.h"
#include "math/Math_Box.h"
#include "renderer/Renderer_ITexture.h"

namespace Engine {

struct Particle {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Factors of the texture's pixel size; 0 makes the particle invisible.
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    // Degrees about the view axis.
    float rotation = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

class ParticleSystem : public Node {
public:
    // What one particle of the budget takes in memory: the particle and its six vertices (position,
    // colour, index and texture coordinates), before the transformed copies a draw makes.
    static constexpr std::size_t kBytesPerParticle =
        sizeof(Particle) + 6 * (sizeof(Math::Vector3D) + sizeof(Math::Vector4D) + sizeof(std::uint32_t) + 2 * sizeof(float));

    // budget particles (a negative budget counts as 0), all zero.
    ParticleSystem(Core::Ptr<Renderer::ITexture> texture, int budget);
    // Texture shared, particles and settings copied, mesh cloned.
    ParticleSystem(const ParticleSystem& other);
    ~ParticleSystem() override;

    Core::Object* Clone() override;

    void Update(float dt) override;
    void Render(const Math::Frustum& frustum) override;
    void SubmitToRenderQueue() override;
    void SubmitTree() override { SubmitToRenderQueue(); }

    void SetUseLocalCoordinates(bool value) { m_useLocalCoordinates = value; }
    bool GetUseLocalCoordinates() const { return m_useLocalCoordinates; }
    void SetBlendSource(int code) { m_blendSource = code; }
    int GetBlendSource() const { return m_blendSource; }
    void SetBlendDestination(int code) { m_blendDestination = code; }
    int GetBlendDestination() const { return m_blendDestination; }

    int GetParticleCount() const { return static_cast<int>(m_particles.size()); }
    // Its size, its particles and the mesh they are drawn with.
    std::size_t GetHeldBytes() const override;
    // Contiguous storage, addressed by index from the first particle.
    Particle* GetParticles() { return m_particles.data(); }
    Particle& GetParticle(int i) { return m_particles[static_cast<std::size_t>(i)]; }

    // The local box becomes x, y in +-size / 2 and z from 0 to -1.
    void SetBoundingBoxSize(float size);
    void GetWorldBoundingBox(Math::Box& out);

    Mesh* GetMesh() const { return m_mesh.Get(); }
    Renderer::ITexture* GetTexture() const { return m_texture.Get(); }

    // Fills the mesh's positions and colours for the given view matrix (billboards facing it).
    void BuildBillboards(const Math::Matrix4x4& viewMatrix);

private:
    Core::Ptr<Renderer::ITexture> m_texture;
    std::vector<Particle> m_particles;
    Core::Ptr<Mesh> m_mesh;
    int m_blendSource = 6;
    int m_blendDestination = 7;
    float m_textureWidth = 0.0f;
    float m_textureHeight = 0.0f;
    bool m_useLocalCoordinates = true;
};

} // namespace Engine
