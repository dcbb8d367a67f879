/*
 * Advances a vector of floats by one time step with Euler, Heun or fourth-order Runge-Kutta, and
 * saves and restores the vectors involved. A step takes its slopes through Derive, builds the new
 * values in m_result from the unchanged m_state, and copies them into m_state at its end, when the
 * time moves on too. Without a derivative function a step does nothing, and since Load restores
 * none, the owner must set one before a loaded integrator can advance.
 */
#include "physics/Physics_ODESolver.h"

#include "core/Core_File.h"

namespace Physics2D {

namespace {
Core::Object* CreateEuler() { return VW_NEW(Physics_ODESolver) ODESolverEuler(); }
Core::Object* CreateHeun() { return VW_NEW(Physics_ODESolver) ODESolverHeun(); }
Core::Object* CreateRungeKutta() { return VW_NEW(Physics_ODESolver) ODESolverRungeKuttaN4(); }

VW_REGISTER_CLASS_NAMED(s_eulerRegistration, &CreateEuler, "Physics2D::ODESolverEuler");
VW_REGISTER_CLASS_NAMED(s_heunRegistration, &CreateHeun, "Physics2D::ODESolverHeun");
VW_REGISTER_CLASS_NAMED(s_rungeKuttaRegistration, &CreateRungeKutta, "Physics2D::ODESolverRungeKuttaN4");

// The weight of the fourth-order sum: the single-precision constant, not an exact sixth.
constexpr float kOneSixth = 0.166667f;
} // namespace

ODESolver::ODESolver(DerivativeFunction derivative, const StateVector& initialState, RigidBody* body)
    : m_derivative(derivative), m_state(initialState), m_result(initialState), m_body(body)
{
}

void ODESolver::WriteVector(Core::File& file, const StateVector& vector)
{
    file.WriteInt32(static_cast<std::int32_t>(vector.size()));
    for (float value : vector)
        file.WriteFloat(value);
}

// The floats go into a local vector that is swapped in only after the last one is read, so a
// failed read leaves the caller's vector as it was.
bool ODESolver::ReadVector(Core::File& file, StateVector& vector, long expectedLength, const char* what)
{
    std::int32_t count = 0;
    if (!file.ReadCount(count, 4, Core::File::kMaxCount, what))
        return false;
    if (expectedLength >= 0 && count != expectedLength) {
        file.Fail(std::string("integrator: ") + what + " has a length other than the state's");
        return false;
    }
    StateVector values;
    for (std::int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        if (!file.ReadFloat(value))
            return false;
        values.push_back(value);
    }
    vector.swap(values);
    return true;
}

void ODESolver::Save(Core::File& file)
{
    WriteVector(file, m_state);
    WriteVector(file, m_result);
    file.WriteFloat(m_time);
    SaveExtra(file);
}

// The state is read first because its length is the measure for the vectors that follow: the steps
// index them together without comparing sizes.
void ODESolver::Load(Core::File& file)
{
    if (!ReadVector(file, m_state, -1, "state vector"))
        return;
    const long length = static_cast<long>(m_state.size());
    if (!ReadVector(file, m_result, length, "result vector") || !file.ReadFloat(m_time))
        return;
    LoadExtra(file);
}

void ODESolverEuler::Step(float h)
{
    if (!m_derivative)
        return;
    Derive(m_time, m_state, m_result);
    // m_result holds the slope going in and the new value coming out: state 2, slope 3 and h 0.5
    // give 0.5 * 3 + 2 = 3.5.
    for (std::size_t i = 0; i < m_result.size(); ++i)
        m_result[i] = h * m_result[i] + m_state[i];
    m_state = m_result;
    m_time = m_time + h;
}

const char* ODESolverEuler::GetClassName() const
{
    return "Physics2D::ODESolverEuler";
}

void ODESolverHeun::Step(float h)
{
    if (!m_derivative)
        return;
    Derive(m_time, m_state, m_result);
    for (std::size_t i = 0; i < m_result.size(); ++i)
        m_predictor[i] = h * m_result[i] + m_state[i];
    const float end = m_time + h;
    // The guess at the end state is overwritten by the slope there, which the loop below averages
    // with the first slope. Where the slope equals the state, state 1 and h 1 give a guess of 2
    // and a result of 0.5 * (2 + 1) + 1 = 2.5.
    Derive(end, m_predictor, m_predictor);
    const float halfStep = h * 0.5f;
    for (std::size_t i = 0; i < m_result.size(); ++i)
        m_result[i] = halfStep * (m_predictor[i] + m_result[i]) + m_state[i];
    m_state = m_result;
    m_time = end;
}

const char* ODESolverHeun::GetClassName() const
{
    return "Physics2D::ODESolverHeun";
}

void ODESolverHeun::SaveExtra(Core::File& file)
{
    WriteVector(file, m_predictor);
}

bool ODESolverHeun::LoadExtra(Core::File& file)
{
    return ReadVector(file, m_predictor, static_cast<long>(m_state.size()), "predictor vector");
}

void ODESolverRungeKuttaN4::Step(float h)
{
    if (!m_derivative)
        return;
    const float halfStep = h * 0.5f;
    const float middle = m_time + halfStep;
    const float end = m_time + h;
    const std::size_t n = m_result.size();

    // From m_k2 on, each vector first holds its stage's input state and then, after Derive, that
    // stage's slope, so the next stage must be built after the call.
    Derive(m_time, m_state, m_k1);
    for (std::size_t i = 0; i < n; ++i)
        m_k2[i] = halfStep * m_k1[i] + m_state[i];
    Derive(middle, m_k2, m_k2);
    for (std::size_t i = 0; i < n; ++i)
        m_k3[i] = halfStep * m_k2[i] + m_state[i];
    Derive(middle, m_k3, m_k3);
    for (std::size_t i = 0; i < n; ++i)
        m_k4[i] = h * m_k3[i] + m_state[i];
    Derive(end, m_k4, m_k4);

    // Where the slope equals the state, state 1 and h 1 give slopes 1, 1.5, 1.75 and 2.75, a sum
    // of 10.25 and a result of about 2.7083.
    const float weight = h * kOneSixth;
    for (std::size_t i = 0; i < n; ++i) {
        const float sum = ((2.0f * m_k2[i] + m_k1[i]) + 2.0f * m_k3[i]) + m_k4[i];
        m_result[i] = weight * sum + m_state[i];
    }
    m_state = m_result;
    m_time = end;
}

const char* ODESolverRungeKuttaN4::GetClassName() const
{
    return "Physics2D::ODESolverRungeKuttaN4";
}

void ODESolverRungeKuttaN4::SaveExtra(Core::File& file)
{
    WriteVector(file, m_k1);
    WriteVector(file, m_k2);
    WriteVector(file, m_k3);
    WriteVector(file, m_k4);
}

bool ODESolverRungeKuttaN4::LoadExtra(Core::File& file)
{
    const long length = static_cast<long>(m_state.size());
    return ReadVector(file, m_k1, length, "k1 vector") && ReadVector(file, m_k2, length, "k2 vector") &&
           ReadVector(file, m_k3, length, "k3 vector") && ReadVector(file, m_k4, length, "k4 vector");
}

} // namespace Physics2D
