// A dynamic collision object: the moving collidable of one game object. It holds the shapes of
// its current collision frame placed at its pose, its Z group and the groups it may collide
// with, how it is tested, and the results of the last collision pass.
//
// Poses: `position` is the world position of the pivot minus `center`, so a local point p is
// placed at (pos, a) as pos + center + R(a)(p - center). The bounding rectangles and
// TransformAtTime turn about the local origin instead and ignore `center`.
//
// Every pair test divides the frame's motion into sub-steps (about one world unit of travel or
// one degree of turn each, capped by the engine-wide maximum interpolation value); an object hit
// in sub-step i of n at fraction f has the contact time (i - 1)/n + f/n.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "collision/Collision_GeometricCollision.h"
#include "collision/Collision_SweptShapes.h"
#include "collision/Collision_Utilities.h"
#include "math/Math_Vector2D.h"

namespace Collision2D {

// Engine-wide upper bound of every object's sub-step count: initially 20. Loads accept 1 to
// kMaxInterpolationLimit; the setter accepts 2 to that limit, so whatever is set can be saved and
// loaded again.
inline constexpr std::int32_t kDefaultMaximumInterpolationValue = 20;
inline constexpr std::int32_t kMaxInterpolationLimit = 10000;
std::int32_t GetMaximumInterpolationValue();
// Returns false, changing nothing, for n outside 2 .. kMaxInterpolationLimit.
bool SetMaximumInterpolationValue(std::int32_t n);
namespace Detail {
// Puts back a value that a refused load replaced; no range check.
void RestoreMaximumInterpolationValue(std::int32_t n);
} // namespace Detail

// A read-only view of one of an object's working shape lists. Indexing lends a pointer to the
// shape (never null); it stays valid until the object is bound to an actor again
// (AddCollisionData, SetCollisionActor).
template <typename Shape>
class WorkingShapeList {
public:
    explicit WorkingShapeList(const std::vector<Shape>& shapes) : m_shapes(&shapes) {}
    std::size_t size() const { return m_shapes->size(); }
    bool empty() const { return m_shapes->empty(); }
    const Shape* operator[](std::size_t index) const { return &(*m_shapes)[index]; }
    std::span<const Shape> AsSpan() const { return std::span<const Shape>(*m_shapes); }
    typename std::vector<Shape>::const_iterator begin() const { return m_shapes->begin(); }
    typename std::vector<Shape>::const_iterator end() const { return m_shapes->end(); }

private:
    const std::vector<Shape>* m_shapes;
};

class DynamicObject final : public MainCollisionObject {
public:
    static constexpr int kCanCollidGroups = 256;
    // Groups 0 to 254 are copied, saved and loaded; 255 is never stored as a Z group.
    static constexpr int kStoredCanCollidGroups = 255;
    static constexpr std::int32_t kCandidateGrowth = 5;

    DynamicObject();
    ~DynamicObject() override;
    DynamicObject(const DynamicObject&) = delete;
    DynamicObject& operator=(const DynamicObject&) = delete;

    void PushToScript(lua_State* state) override;

    // Configuration.
    void SetZCollision(std::uint8_t group);
    std::uint8_t GetZCollision() const { return zCollision; }
    void SetUpdateOnIdle(bool value) { updateOnIdle = value; }
    bool GetUpdateOnIdle() const { return updateOnIdle; }
    void SetCollisionType(std::uint8_t value) { collisionType = value; }
    std::uint8_t GetCollisionType() const { return collisionType; }
    void SetCollisionThickness(float value) { collisionThickness = value; }
    float GetCollisionThickness() const { return collisionThickness; }
    void SetCanCollid(int group, bool flag) { canCollid[group & 255] = flag ? 1 : 0; }
    bool GetCanCollid(int group) const { return canCollid[group & 255] != 0; }
    void SetBoundingRectangleCheckingTileMap(bool value) { boundingRectangleCheckingTileMap = value; }
    bool GetBoundingRectangleCheckingTileMap() const { return boundingRectangleCheckingTileMap; }

    // Binds an actor (not owned) and sizes the working shapes for its largest frame of each kind.
    // A frame index pair that names nothing leaves the object without a current frame.
    void AddCollisionData(CollisionActor* actor, int animationIndex, int frameIndex);
    // Frees the working shapes, then binds as AddCollisionData.
    void SetCollisionActor(CollisionActor* actor, int animationIndex, int frameIndex);
    // Looked up at the next pass.
    void SetCurrentCollisionFrame(int animationIndex, int frameIndex, bool horizontal, bool vertical);

    // Pose.
    void SetPosition(const Math::Point2D& point) { position = point - center; }
    void SetOldPosition(const Math::Point2D& point) { oldPosition = point - center; }
    void SetOrientation(float angle) { orientation = angle; }
    void SetOldOrientation(float angle) { oldOrientation = angle; }
    // The pivot keeps its world position.
    void SetCenter(const Math::Point2D& point);
    // So that the next pass sees no motion. Needs a current frame for the rectangle.
    void ResetOldPositionAndOrientation();

    const Math::Point2D& GetPosition() const { return position; }
    const Math::Point2D& GetOldPosition() const { return oldPosition; }
    const Math::Point2D& GetInterpolatedPosition() const { return interpolatedPosition; }
    const Math::Point2D& GetCenter() const { return center; }
    float GetOrientation() const { return orientation; }
    float GetOldOrientation() const { return oldOrientation; }
    const Math::Vector2D& GetDisplacement() const { return displacement; }
    float GetRotation() const { return rotation; }
    const Math::Vector2D& GetStepDisplacement() const { return stepDisplacement; }
    float GetStepRotation() const { return stepRotation; }
    std::int32_t GetSubStepCount() const { return subStepCount; }
    bool IsMoving() const { return moving; }

    // Queries.
    KelRect GetCurrentBoundingRectangle() const { return currentBoundingRectangle; }
    KelRect GetBoundingRectangle() const { return boundingRectangle; }
    void SetBoundingRectangle(const KelRect& rectangle) { boundingRectangle = rectangle; }
    const KelRect& GetOldBoundingRectangle() const { return oldBoundingRectangle; }
    const KelRect& GetSweptBoundingRectangle() const { return sweptBoundingRectangle; }
    WorkingShapeList<Math::LineSegment2D> GetCurrentLineSegments() const { return WorkingShapeList(currentLineSegments); }
    WorkingShapeList<Math::Circle2D> GetCurrentCircles() const { return WorkingShapeList(currentCircles); }
    WorkingShapeList<Math::Point2D> GetCurrentHotSpots() const { return WorkingShapeList(currentHotSpots); }
    WorkingShapeList<Math::Point2D> GetOldHotSpots() const { return WorkingShapeList(oldHotSpots); }
    // The shapes as placed at the end of the previous frame.
    WorkingShapeList<Math::LineSegment2D> GetOldLineSegments() const { return WorkingShapeList(oldLineSegments); }
    WorkingShapeList<Math::Circle2D> GetOldCircles() const { return WorkingShapeList(oldCircles); }
    // The current frame's shape lists; null without a current frame.
    const std::vector<std::unique_ptr<DynamicCollisionLineSegment>>* GetLineSegments() const;
    const std::vector<std::unique_ptr<DynamicCollisionCircle>>* GetCircles() const;
    const std::vector<std::unique_ptr<DynamicCollisionHotSpot>>* GetHotSpots() const;
    // Hot spot n (n AND 255) of currentHotSpots, or (0, 0).
    Math::Point2D GetHotSpot(int n) const;
    CollisionResults& GetResults() { return results; }
    const CollisionResults& GetResults() const { return results; }
    CollisionFrame* GetCurrentFrame() const { return currentFrame; }
    CollisionActor* GetCollisionActor() const { return collisionActor; }
    int GetAnimationIndex() const { return animationIndex; }
    int GetFrameIndex() const { return frameIndex; }
    bool GetHorizontalFlip() const { return horizontalFlip; }
    bool GetVerticalFlip() const { return verticalFlip; }
    // How many shapes of each kind this pass places: the current frame's counts, never more than
    // the working lists hold. Every walk over the working lists stops here.
    int GetActiveLineSegmentCount() const { return activeLineSegmentCount; }
    int GetActiveCircleCount() const { return activeCircleCount; }
    int GetActiveHotSpotCount() const { return activeHotSpotCount; }

    std::int32_t GetSlotIndex() const { return slotIndex; }
    void SetSlotIndex(std::int32_t slot) { slotIndex = slot; }

    // Pass.
    void BeginCollisionPass();
    void AddCandidate(std::int32_t slot);
    std::int32_t GetCandidateCount() const { return candidateCount; }
    std::int32_t GetCandidateCapacity() const { return static_cast<std::int32_t>(candidates.size()); }
    std::int32_t GetCandidate(int index) const { return candidates[static_cast<std::size_t>(index)]; }
    void SetCellRange(int firstColumnValue, int lastColumnValue, int firstRowValue, int lastRowValue);
    int GetFirstColumn() const { return firstColumn; }
    int GetLastColumn() const { return lastColumn; }
    int GetFirstRow() const { return firstRow; }
    int GetLastRow() const { return lastRow; }
    void CollideBoundingRectangles(DynamicObject& partner, std::uint8_t layerIndex);
    void CollideWithDynamicObject(DynamicObject& partner, std::uint8_t layerIndex);
    void EndCollisionPass();

    // How the object moves over this frame (what TransformAtTime and the deltas follow).
    Sweep::FrameMotion GetFrameMotion() const { return Sweep::FrameMotion{oldPosition, oldOrientation, displacement, rotation}; }
    Math::Point2D TransformAtTime(const Math::Point2D& p, float t) const;
    Math::Point2D TransformByDelta(const Math::Point2D& p, float t) const;
    Math::Point2D TransformByNegativeDelta(const Math::Point2D& p, float t) const;

    // The shape tests of the pass. Two moving objects (fractions and hit flags in and out):
    void SweepLineSegmentsWithLineSegments(DynamicObject& partner, const std::uint8_t* layerIndex, float step, float i,
                                           float& fractionA, float& fractionB, const int* count, bool& hitA, bool& hitB);
    void SweepLineSegmentsWithCircles(DynamicObject& partner, const std::uint8_t* layerIndex, float step, float i,
                                      float& fractionA, float& fractionB, const int* count, bool& hitA, bool& hitB);
    void SweepCirclesWithCircles(DynamicObject& partner, const std::uint8_t* layerIndex, float step, float i,
                                 float& fractionA, float& fractionB, bool& hitA, bool& hitB);
    // This object moving, the partner still:
    bool SweepLineSegmentsAgainstLineSegments(DynamicObject& partner, const std::uint8_t* layerIndex, float step,
                                              float i, float& fraction);
    bool SweepLineSegmentsAgainstCircles(DynamicObject& partner, const std::uint8_t* layerIndex, float step, float i,
                                         float& fraction);
    bool SweepCirclesAgainstLineSegments(DynamicObject& partner, const std::uint8_t* layerIndex, float step, float i,
                                         float& fraction);
    bool SweepCirclesAgainstCircles(DynamicObject& partner, const std::uint8_t* layerIndex, float step, float i,
                                    float& fraction);
    // Both still:
    bool CollideLineSegmentsWithLineSegments(DynamicObject& partner, const std::uint8_t* layerIndex);
    bool CollideLineSegmentsWithCircles(DynamicObject& partner, const std::uint8_t* layerIndex);
    bool CollideCirclesWithLineSegments(DynamicObject& partner, const std::uint8_t* layerIndex);
    bool CollideCirclesWithCircles(DynamicObject& partner, const std::uint8_t* layerIndex);
    // Static geometry:
    void SweepAgainstStaticLineSegment(StaticCollisionLineSegment& segment, const std::uint8_t* layerIndex);
    void SweepAgainstStaticCircle(StaticCollisionCircle& circle, const std::uint8_t* layerIndex);
    void CollideWithStaticLineSegment(StaticCollisionLineSegment& segment, const std::uint8_t* layerIndex);
    void CollideWithStaticCircle(StaticCollisionCircle& circle, const std::uint8_t* layerIndex);

    // Copy and storage.
    DynamicObject* Clone() const;
    void Save(Core::File& file) const;
    // Reads into an object constructed for loading. Refused input fails the file (the object is
    // then only fit to be deleted). The engine-wide maximum interpolation value is set from the
    // file only when the whole record was read. dynamicCount bounds the stored candidate slots.
    bool Load(Core::File& file);
    bool Load(Core::File& file, LoadAllowance& allowance, std::int32_t dynamicCount);

private:
    void BindActor(CollisionActor* actor, int animationIndex, int frameIndex);
    void FreeWorkingShapes();
    Math::Point2D PlaceAt(const Math::Point2D& local, const Math::Point2D& pos, float angle) const;
    // Sweeps against static geometry: for each of the object's circles, its centre at the start (t0,
    // or where the frame began on sub-step 1) and end (t1) of the sub-step, which becomes its
    // sub-step circle; visit(slot index, local circle, c0, c1).
    template <typename Visit>
    void ForEachSweptCircle(int subStep, float t0, float t1, Visit visit);

    std::int32_t slotIndex = 0;
    std::uint8_t zCollision = 0;
    Math::Point2D oldPosition;
    Math::Point2D position;
    Math::Point2D interpolatedPosition;
    Math::Point2D center;
    float oldOrientation = 0.0f;
    float orientation = 0.0f;
    Math::Point2D sparePoint;
    float spareFloat = 0.0f;
    Math::Vector2D displacement;
    float rotation = 0.0f;
    Math::Vector2D stepDisplacement;
    float stepRotation = 0.0f;
    bool updateOnIdle = false;
    CollisionActor* collisionActor = nullptr;
    CollisionFrame* currentFrame = nullptr;
    // The selected flip variant of each shape of the current frame; entries past the current
    // frame's counts are left from earlier frames and never read.
    std::vector<Math::LineSegment2D*> lineSegments;
    std::vector<Math::Circle2D*> circles;
    std::vector<Math::Vector2D*> hotSpots;
    KelRect boundingRectangle;
    std::int32_t animationIndex = 0;
    std::int32_t frameIndex = 0;
    bool horizontalFlip = false;
    bool verticalFlip = false;
    KelRect oldBoundingRectangle{0.0f, 0.0f, 1.0f, 1.0f};
    KelRect currentBoundingRectangle{0.0f, 0.0f, 1.0f, 1.0f};
    KelRect sweptBoundingRectangle{0.0f, 0.0f, 1.0f, 1.0f};
    KelRect stepBoundingRectangle{0.0f, 0.0f, 1.0f, 1.0f};
    // The working shapes, sized for the actor's largest frame of each kind: placed where the frame
    // began (old), where it ends (current) and at the sub-step under test (step).
    std::vector<Math::LineSegment2D> oldLineSegments;
    std::vector<Math::LineSegment2D> currentLineSegments;
    std::vector<Math::LineSegment2D> stepLineSegments;
    std::vector<Math::Circle2D> oldCircles;
    std::vector<Math::Circle2D> currentCircles;
    std::vector<Math::Circle2D> stepCircles;
    std::vector<Math::Point2D> oldHotSpots;
    std::vector<Math::Point2D> currentHotSpots;
    std::vector<Math::Point2D> stepHotSpots;
    bool moving = false;
    std::int32_t subStepCount = 10;
    std::uint8_t canCollid[kCanCollidGroups] = {};
    std::int32_t firstColumn = 0;
    std::int32_t lastColumn = 0;
    std::int32_t firstRow = 0;
    std::int32_t lastRow = 0;
    // Its size is the capacity; a free entry always remains.
    std::vector<std::int32_t> candidates;
    std::int32_t candidateCount = 0;
    std::uint8_t collisionType = 0;
    float collisionThickness = 0.0f;
    CollisionResults results;
    bool boundingRectangleCheckingTileMap = true;
    int activeLineSegmentCount = 0;
    int activeCircleCount = 0;
    int activeHotSpotCount = 0;
};

} // namespace Collision2D
