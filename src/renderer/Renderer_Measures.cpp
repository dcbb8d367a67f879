/*
 * Keeps the process-wide switches and gathers two kinds of timing. For fills, each draw is
 * bracketed by BeginMeasuredDraw and EndMeasuredDraw, which leave a pending entry holding query
 * names and a time; TakeMeasuredFills later turns the entries into results and recycles the names.
 * For frames, the first StampDrawingCall and the closing StampPresentEnd fill one record, which is
 * then published as the last frame. The state is in plain globals without locking.
 */
#include "renderer/Renderer_Measures.h"

#include "core/Core_ProcessState.h"
#include "renderer/Internal_GLExtensions.h"
#include "renderer/Internal_Measures.h"
#include "renderer/Renderer_IRenderer.h"

#include <chrono>

namespace Renderer {

namespace {

bool g_frameSavings = true;
bool g_drawsMagnified = false;

// A draw whose query results have not been read yet. A query name of 0 means that count was not
// taken, and it reads back as 0.
struct PendingDraw {
    std::string texture;
    GLuint shaded = 0;
    GLuint written = 0;
    double start = 0.0;
    double seconds = 0.0;
};

// Names move in a circle: from idle to a pending draw, and back to idle once read, so steady
// measuring soon stops generating new ones.
struct FillMeter {
    bool on = false;
    bool statistics = false;
    std::vector<GLuint> idle;
    std::vector<PendingDraw> pending;
};

FillMeter g_meter;

bool g_stamping = false;
bool g_frameDrawing = false;
FrameStamps g_current;
FrameStamps g_last;

bool QueriesAvailable()
{
    const ExtensionEntryPoints& gl = GetExtensionEntryPoints();
    return gl.glGenQueriesARB && gl.glDeleteQueriesARB && gl.glBeginQueryARB && gl.glEndQueryARB &&
           gl.glGetQueryObjectuivARB;
}

GLuint TakeQuery()
{
    if (g_meter.idle.empty()) {
        GLuint query = 0;
        GetExtensionEntryPoints().glGenQueriesARB(1, &query);
        return query;
    }
    const GLuint query = g_meter.idle.back();
    g_meter.idle.pop_back();
    return query;
}

// Asking for GL_QUERY_RESULT_ARB blocks until the count is ready. The name becomes idle at once,
// so each may be read only once per draw.
std::uint64_t Result(GLuint query)
{
    if (!query)
        return 0;
    GLuint value = 0;
    GetExtensionEntryPoints().glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, &value);
    g_meter.idle.push_back(query);
    return value;
}

// Back to how the process starts: savings on, no magnified hint, no measuring, no stamps. It makes
// no OpenGL call (there may be no context): the query names of draws measured and never taken go
// back to the idle ones, which stay with the renderer's context until it lets them go.
void ResetMeasures()
{
    g_frameSavings = true;
    g_drawsMagnified = false;
    for (const PendingDraw& draw : g_meter.pending) {
        for (GLuint query : {draw.written, draw.shaded}) {
            if (query)
                g_meter.idle.push_back(query);
        }
    }
    g_meter.pending.clear();
    g_meter.on = false;
    g_meter.statistics = false;
    g_stamping = false;
    g_frameDrawing = false;
    g_current = FrameStamps();
    g_last = FrameStamps();
}

// The initialiser is here for its side effect, registering the reset before main's work begins;
// the constant itself is not read.
[[maybe_unused]] const bool g_measuresReset = Core::RegisterStateReset(&ResetMeasures);

} // namespace

const char* const kKeptPictureName = "(kept picture)";

void SetFrameSavings(bool on)
{
    g_frameSavings = on;
}

bool AreFrameSavingsOn()
{
    return g_frameSavings;
}

void SetDrawsMagnified(bool magnified)
{
    g_drawsMagnified = magnified;
}

bool AreDrawsMagnified()
{
    // The hint is masked, not erased: set it, turn savings off and this is false, turn them on
    // again and it is true.
    return g_frameSavings && g_drawsMagnified;
}

void SetFillMeasuring(bool on)
{
    // Without the query entry points the request is quietly refused, so callers learn the outcome
    // from IsFillMeasuring.
    g_meter.on = on && QueriesAvailable();
    if (g_meter.on)
        g_meter.statistics = IsExtensionSupported("GL_ARB_pipeline_statistics_query");
}

bool IsFillMeasuring()
{
    return g_meter.on;
}

std::vector<DrawFill> TakeMeasuredFills()
{
    std::vector<DrawFill> fills;
    fills.reserve(g_meter.pending.size());
    for (PendingDraw& draw : g_meter.pending) {
        DrawFill fill;
        fill.texture = std::move(draw.texture);
        fill.shaded = Result(draw.shaded);
        fill.written = Result(draw.written);
        // Seconds to milliseconds: a draw from 2.000 to 2.003 on the clock gives 3.0.
        fill.milliseconds = 1000.0 * draw.seconds;
        fills.push_back(std::move(fill));
    }
    g_meter.pending.clear();
    return fills;
}

void BeginMeasuredDraw(const std::string& texture)
{
    if (!g_meter.on)
        return;
    const ExtensionEntryPoints& gl = GetExtensionEntryPoints();
    PendingDraw draw;
    draw.texture = texture;
    // The draws before it are finished first, so that the time is this draw's alone.
    glFinish();
    draw.start = StampClock();
    draw.written = TakeQuery();
    gl.glBeginQueryARB(GL_SAMPLES_PASSED_ARB, draw.written);
    if (g_meter.statistics) {
        draw.shaded = TakeQuery();
        gl.glBeginQueryARB(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, draw.shaded);
    }
    g_meter.pending.push_back(std::move(draw));
}

void EndMeasuredDraw()
{
    if (!g_meter.on || g_meter.pending.empty())
        return;
    const ExtensionEntryPoints& gl = GetExtensionEntryPoints();
    // The draw's own name, not the statistics switch, tells whether a second query was begun and
    // has to be ended.
    if (g_meter.pending.back().shaded)
        gl.glEndQueryARB(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    gl.glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    // The draw has to finish before the clock is read, or the time would cover little more than
    // issuing it.
    glFinish();
    PendingDraw& draw = g_meter.pending.back();
    draw.seconds = StampClock() - draw.start;
}

void ReleaseMeasuringQueries()
{
    // The fills are discarded; the call is made to move pending names to the idle list, so that
    // the deletion below covers them too. The context that made the queries must still be current.
    TakeMeasuredFills();
    if (!g_meter.idle.empty() && QueriesAvailable())
        GetExtensionEntryPoints().glDeleteQueriesARB(static_cast<GLsizei>(g_meter.idle.size()), g_meter.idle.data());
    g_meter.idle.clear();
    g_meter.on = false;
}

double StampClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Switching either way clears both records, so read the last stamps before turning stamping off.
void SetFrameStamping(bool on)
{
    g_stamping = on;
    g_frameDrawing = false;
    g_current = FrameStamps();
    g_last = FrameStamps();
}

FrameStamps GetLastFrameStamps()
{
    return g_last;
}

void StampDrawingCall()
{
    if (!g_stamping || g_frameDrawing)
        return;
    // Later calls of the same frame now return early: with calls at 5.001 and 5.002, drawingStart
    // stays 5.001.
    g_frameDrawing = true;
    g_current.drawingStart = StampClock();
}

void StampPresentEnd()
{
    if (!g_stamping)
        return;
    g_current.presentEnd = StampClock();
    // Published whole only after the end is stamped, so readers do not see a half-filled frame. A
    // frame without a drawing call keeps drawingStart 0.
    g_last = g_current;
    g_current = FrameStamps();
    g_frameDrawing = false;
}

} // namespace Renderer
