// The track graphics tree: 'GRAF' resources ("track.grf") read into nodes of
// our own, their writer, and the tree's drawing for the current camera.
//
// A tree is a strict tree of nodes that test visibility and distance and
// hold prelit models; some models turn to face the camera, and "dyno"
// models are handed to the track's moving scenery (poles and flaps). In the
// file every link is a byte offset from the start of the body (0 = none)
// and a model node embeds its model data; the reader turns links into node
// indices and copies the model data, so nothing read from the file is ever
// used as an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics_api.h"
#include "useful/geom.h"
#include "useful/resource.h"

constexpr uint32_t GRAF_TYPE = RES_TAG("GRAF");  // stored as the bytes F, A, R, G
constexpr int GRAF_VERSION = 3;
constexpr int MAX_FACING_MODELS = 512;       // dyno ids 0..511; facing nodes listed per frame
constexpr float GRAF_FACING_RANGE = 300.0f;  // facing models are drawn within this distance

// Node kinds.
enum : int32_t {
  GRAF_VISIBILITY = 1,  // children when the sphere lies in the view's depth range (or always)
  GRAF_DISTANCE = 2,    // children within a range of distances from a centre
  GRAF_MODEL = 3,       // a prelit model in world coordinates
  GRAF_FACING = 4,      // a prelit model at a position, turned towards the camera
};
// Facing modes.
enum : int32_t {
  GRAF_FACE_CAMERA = 1,  // takes the camera's axes
  GRAF_FACE_AXIS = 2,    // turns about the vertical axis
  GRAF_FACE_DYNO = 4,    // drawn by a moving scenery object, by its dyno id
};

// Byte layout of a node: header (kind, next sibling, first child), then by kind.
constexpr size_t GRAF_HEADER_SIZE = 12;
constexpr size_t GRAF_BOUND_SIZE = 32;        // kinds 1 and 2
constexpr size_t GRAF_MODEL_INFO_AT = 16;     // kinds 3 and 4: the 40-byte model header
constexpr size_t GRAF_MODEL_ARRAYS_AT = 56;   // kind 3: model arrays
constexpr size_t GRAF_FACING_ARRAYS_AT = 76;  // kind 4: mode, position and id before the arrays

// ---- Parsed tree -----------------------------------------------------------

struct GrafNode {
  int32_t kind = 0;
  int32_t next = -1;    // index of the next sibling, -1 for none
  int32_t child = -1;   // index of the first child, -1 for none
  uint32_t offset = 0;  // where the node lies in the body (for messages)
  // Kind 1: test flag (false: always passes) and sphere. Kind 2: centre.
  bool test = false;
  Point3D centre{0, 0, 0};
  float radius = 0.0f;
  // Kind 2: the distances as stored, and squared for the walk (near2 is -1
  // for a node that never passes).
  float far_dist = 0.0f, near_dist = 0.0f;
  float far2 = 0.0f, near2 = 0.0f;
  // Kind 4.
  int32_t mode = 0;
  Point3D position{0, 0, 0};
  int32_t dyno_id = -1;
  // Kinds 3 and 4: the node's own copy of its model data, and the model
  // made from it while the tree is loaded (none for a model without surfaces).
  mrModelInfo* info = nullptr;
  mrModel* model = nullptr;
};

class GrafTree {
 public:
  GrafTree() = default;
  ~GrafTree();
  GrafTree(const GrafTree&) = delete;
  GrafTree& operator=(const GrafTree&) = delete;
  GrafTree(GrafTree&& o) noexcept;
  GrafTree& operator=(GrafTree&& o) noexcept;
  void Clear();  // frees the model data (the models must be gone)

  std::vector<GrafNode> nodes;  // nodes[0] is the root; empty for no tree
};

// Checks a 'GRAF' payload of resource version `version` and reads it into
// `out` (which the heap must be running for). Refused, with the reason in
// `err` and `out` left alone: a version other than 3 ("bad graf version"),
// a body too short for its root, a link that is unaligned or points outside
// the body, a node reached twice (a cycle or a shared node), nodes that
// overlap, a node too short for its kind, a negative or inconsistent model
// count or model data the renderer would refuse, numbers that are not
// finite, a facing mode other than 1, 2 and 4, a dyno id outside 0..511
// ("wrong facing id") and two dyno models with one id ("two models with
// same id").
bool GrafParse(const void* data, size_t size, int version, GrafTree* out, std::string* err);

// ---- Writer ----------------------------------------------------------------

// Builds a tree image. The first node added is the root; every later node
// names its parent, and children are kept in the order they were added.
class GrafWriter {
 public:
  int Visibility(int parent, bool test, const Point3D& centre, float radius);
  // Distances in metres (written as they are; the reader squares them);
  // near -1 makes a node that never passes.
  int Distance(int parent, const Point3D& centre, float far_dist, float near_dist);
  // `minf` is a model payload ('MINF' data, as mrModelInfoImage makes it).
  int Model(int parent, const std::vector<uint8_t>& minf);
  int Facing(int parent, int32_t mode, const Point3D& position, int32_t dyno_id, const std::vector<uint8_t>& minf);
  size_t Count() const { return nodes_.size(); }
  // The payload: the root at offset 0, then every node depth first.
  std::vector<uint8_t> Image() const;

 private:
  struct Node {
    GrafNode n;
    std::vector<uint8_t> minf;
    std::vector<int> children;
  };
  int Add(int parent, Node n);
  std::vector<Node> nodes_;
};

// ---- The loaded tree ---------------------------------------------------------

// Loads the 'GRAF' resource `name`: reads it into a tree of our own, makes a
// prelit model of every model node that has surfaces and registers the
// dyno models. Every load makes the models afresh, so a track set that
// stays loaded between races is loaded again safely. 1 loaded; 0 when the
// resource is missing or refused (logged). A tree still loaded is freed
// first. The renderer must be running.
int GrafLoad(const char* name);
// Frees the models and the tree (nothing when none is loaded).
void GrafFree();
// Draws the tree for the camera last set (mrSetCamera): deferred by texture,
// then the facing models within 300 m.
void GrafDraw();
// The dyno model of an id; a fatal assertion when the id is outside 0..511
// or has no model.
mrModel* GrafGetDynoModel(int id);
// The view's settings: distance bias in metres (2 during a race), LOD
// multiplier (1 = full detail; larger shows the near models closer), and the
// visibility limit in metres (the visibility nodes' depth range ends there).
void GrafSetDistanceBias(float metres);
void GrafSetLodMultiplier(float m);
void GrafSetVisibilityLimit(float metres);
// The loaded tree (tests and tools), null when none.
const GrafTree* GrafCurrent();
// What the last GrafDraw did (tests and benchmarks).
struct GrafDrawStats {
  int nodes_visited = 0;
  int models_drawn = 0;           // kind 3
  int facing_listed[2] = {0, 0};  // camera-facing, axis-facing
  int facing_drawn = 0;
  int facing_dropped = 0;  // listed beyond MAX_FACING_MODELS
};
const GrafDrawStats& GrafLastDrawStats();
