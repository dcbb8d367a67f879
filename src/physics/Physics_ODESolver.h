// Integrators that advance a state vector of floats by one time step from a function giving its
// time derivative. Every rigid body owns two of one kind, over its velocity state and over its
// position state; the integrators know nothing of physics.
//
// A step allocates nothing: every work vector is made with the state's length.
#pragma once

#include <cstddef>
#include <vector>

#include "core/Core_Object.h"

namespace Physics2D {

class RigidBody;

using StateVector = std::vector<float>;

// (time, input state, output derivative, body). The output may be the input vector itself: the
// integrators pass the same vector for every stage after the first. The function writes every
// element of the output and keeps its length.
using DerivativeFunction = void (*)(float time, const StateVector& input, StateVector& output, RigidBody* body);

class ODESolver : public Core::Object {
public:
    // Used by the class registry only; Load and the owner fill the rest.
    ODESolver() = default;
    // Every vector starts as a copy of the initial state; time 0. The body is not counted: it owns
    // the integrator.
    ODESolver(DerivativeFunction derivative, const StateVector& initialState, RigidBody* body);

    // Advances the state and the time by h.
    virtual void Step(float h) = 0;

    StateVector& GetState() { return m_state; }
    const StateVector& GetState() const { return m_state; }
    const StateVector& GetResult() const { return m_result; }
    float GetTime() const { return m_time; }

    // Neither is saved: the owning body sets both again after loading.
    void SetDerivativeFunction(DerivativeFunction derivative) { m_derivative = derivative; }
    DerivativeFunction GetDerivativeFunction() const { return m_derivative; }
    void SetBody(RigidBody* body) { m_body = body; }
    RigidBody* GetBody() const { return m_body; }

    void Save(Core::File& file) override;
    // Refuses vectors whose lengths differ from the state's.
    void Load(Core::File& file) override;

protected:
    void Derive(float time, const StateVector& input, StateVector& output)
    {
        m_derivative(time, input, output, m_body);
    }
    // The kind's own vectors, after the base fields.
    virtual void SaveExtra(Core::File&) {}
    virtual bool LoadExtra(Core::File&) { return true; }
    static void WriteVector(Core::File& file, const StateVector& vector);
    // Reads a count and that many floats; refuses a count other than expectedLength when
    // expectedLength is not negative.
    static bool ReadVector(Core::File& file, StateVector& vector, long expectedLength, const char* what);

    DerivativeFunction m_derivative = nullptr;
    StateVector m_state;
    StateVector m_result;
    float m_time = 0.0f;
    RigidBody* m_body = nullptr;
};

// Explicit Euler.
class ODESolverEuler : public ODESolver {
public:
    ODESolverEuler() = default;
    ODESolverEuler(DerivativeFunction derivative, const StateVector& initialState, RigidBody* body)
        : ODESolver(derivative, initialState, body)
    {
    }

    void Step(float h) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override { return sizeof(*this); }
};

// Heun's predictor-corrector.
class ODESolverHeun : public ODESolver {
public:
    ODESolverHeun() = default;
    ODESolverHeun(DerivativeFunction derivative, const StateVector& initialState, RigidBody* body)
        : ODESolver(derivative, initialState, body), m_predictor(initialState)
    {
    }

    void Step(float h) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override { return sizeof(*this); }

protected:
    void SaveExtra(Core::File& file) override;
    bool LoadExtra(Core::File& file) override;

private:
    StateVector m_predictor;
};

// The classical fourth-order Runge-Kutta method.
class ODESolverRungeKuttaN4 : public ODESolver {
public:
    ODESolverRungeKuttaN4() = default;
    ODESolverRungeKuttaN4(DerivativeFunction derivative, const StateVector& initialState, RigidBody* body)
        : ODESolver(derivative, initialState, body), m_k1(initialState), m_k2(initialState), m_k3(initialState),
          m_k4(initialState)
    {
    }

    void Step(float h) override;
    const char* GetClassName() const override;
    std::size_t GetSize() const override { return sizeof(*this); }

protected:
    void SaveExtra(Core::File& file) override;
    bool LoadExtra(Core::File& file) override;

private:
    StateVector m_k1;
    StateVector m_k2;
    StateVector m_k3;
    StateVector m_k4;
};

} // namespace Physics2D
