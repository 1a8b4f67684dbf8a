// Proximity table.
#include "ai/prox.h"

#include "useful/log.h"

namespace {

// Keeps one record for each unordered pair of objects, and for each object lists of indices into
// that shared table. Set only stores a row, so the pairs and lists show new positions after the
// next Update. Update fills the pairs, sorts the approach lists at once and marks the distance
// lists stale, and Nearest then sorts a stale list on first use.
enum { LIST_ALL = 0, LIST_DIST = 1, LIST_APPROACH = 2 };

void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "prox", text);
}

float Dist2(const ProxPair& p) { return p.dx * p.dx + p.dz * p.dz; }

// Insertion sort: the comparisons below are not strict weak orders (near
// equal distances compare equal), which a general sort may not be handed;
// with at most 16 entries this is as fast and always stays in bounds.
template <typename Less>
void InsertionSort(int16_t* list, int n, Less less) {
  // Each list keeps its order from the sort before, so a nearly sorted list needs few moves, and
  // entries that compare equal stay in place.
  for (int i = 1; i < n; i++) {
    int16_t v = list[i];
    int j = i - 1;
    while (j >= 0 && less(v, list[j])) {
      list[j + 1] = list[j];
      j--;
    }
    list[j + 1] = v;
  }
}

}  // namespace

Proxer::Proxer(int objs) : max_objs_(objs) {
  Check(objs > 0, __LINE__, "objs > 0");
  Check(objs <= 0x7fff, __LINE__, "objs <= 32767");
  int edges = Edges();
  // One object has no pairs, so at least one element is requested to avoid a zero-sized
  // allocation.
  dtab_ = static_cast<ProxPair*>(MemAlloc(sizeof(ProxPair) * (size_t)(edges > 0 ? edges : 1)));
  rows_ = static_cast<Row*>(MemAlloc(sizeof(Row) * (size_t)objs));
  d2_ = static_cast<float*>(MemAlloc(sizeof(float) * (size_t)(edges > 0 ? edges : 1)));
  rank_ = static_cast<uint8_t*>(MemAlloc((size_t)(edges > 0 ? edges : 1)));
  dist_stale_ = static_cast<uint8_t*>(MemAlloc((size_t)objs));
  lists_ = static_cast<int16_t*>(MemAlloc(sizeof(int16_t) * (size_t)objs * 3 * (size_t)objs));
  for (int i = 0; i < objs; i++) rows_[i] = Row();
  for (int i = 0; i < objs; i++) dist_stale_[i] = 0;
  // Every list starts as the object's own empty entry at its own place.
  for (int i = 0; i < objs; i++)
    for (int w = 0; w < 3; w++)
      for (int k = 0; k < objs; k++) List(i, w)[k] = -1;
  // Pairs are numbered row by row. For 4 objects, 0 to 5 are (0,1), (0,2), (0,3), (1,2), (1,3) and
  // (2,3).
  int cur_d = 0;
  for (int i = 0; i < objs; i++) {
    for (int j = i + 1; j < objs; j++) {
      dtab_[cur_d] = ProxPair{(int16_t)i, (int16_t)j, 0, 0, 0, 0};
      d2_[cur_d] = 0;
      rank_[cur_d] = 0;
      for (int w = 0; w < 3; w++) {
        List(i, w)[j] = (int16_t)cur_d;
        List(j, w)[i] = (int16_t)cur_d;
      }
      cur_d++;
    }
  }
  Check(cur_d == edges, __LINE__, "cur_d == edges()");
}

Proxer::~Proxer() {
  MemFree(lists_);
  MemFree(dist_stale_);
  MemFree(rank_);
  MemFree(d2_);
  MemFree(rows_);
  MemFree(dtab_);
}

void Proxer::Set(int obj, float x, float z, float vx, float vz) {
  Check(obj >= 0, __LINE__, "obj >= 0");
  Check(obj < max_objs_, __LINE__, "obj < max_objs");
  Check(Ok(), __LINE__, "Ok()");
  rows_[obj] = Row{x, z, vx, vz};
}

void Proxer::Update() {
  int edges = Edges();
  for (int i = 0; i < edges; i++) {
    ProxPair& p = dtab_[i];
    Check(p.a != p.b, __LINE__, "dtab[i].a != dtab[i].b");
    const Row& a = rows_[p.a];
    const Row& b = rows_[p.b];
    p.dx = b.x - a.x;
    p.dz = b.z - a.z;
    p.dvx = b.vx - a.vx;
    p.dvz = b.vz - a.vz;
    d2_[i] = Dist2(p);
  }
  // This needs its own loop, as SortApproach reads the squared distances of all the object's
  // pairs.
  for (int i = 0; i < max_objs_; i++) {
    dist_stale_[i] = 1;
    SortApproach(i);
  }
}

void Proxer::SortDistance(int obj) const {
  dist_stale_[obj] = 0;
  const float* d2 = d2_;
  InsertionSort(List(obj, LIST_DIST), max_objs_, [d2](int16_t a, int16_t b) {
    if (a < 0) return false;  // empty entries last
    if (b < 0) return true;
    // A partner moves forward only if its squared distance is smaller by at least 0.1, so 25.00
    // and 25.05 keep their present order and small jitter does not swap them.
    return d2[b] - d2[a] >= 0.1f;
  });
}

void Proxer::SortApproach(int obj) {
  const ProxPair* t = dtab_;
  const Row& me = rows_[obj];
  int16_t* list = List(obj, LIST_APPROACH);
  // Each partner's rank, worked out once for the sort: within 4 m first,
  // then ahead of me first; the distance orders partners of one rank.
  const float* d2 = d2_;
  for (int k = 0; k < max_objs_; k++) {
    int16_t i = list[k];
    if (i < 0) continue;
    const ProxPair& p = t[i];
    float s = p.a == obj ? 1.0f : -1.0f;  // separation from me to the other
    bool ahead = (p.dx * me.vx + p.dz * me.vz) * s >= -0.1f;
    // A partner 3 m behind gets 1 and so precedes one 5 m ahead, which gets 2. The two objects of
    // a pair can rank it differently, so ranks hold only for the sort that follows.
    rank_[i] = (uint8_t)((d2[i] < 16.0f ? 0 : 2) + (ahead ? 0 : 1));
  }
  const uint8_t* rank = rank_;
  InsertionSort(list, max_objs_, [d2, rank](int16_t a, int16_t b) {
    if (a < 0) return false;
    if (b < 0) return true;
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    return d2[a] < d2[b];
  });
}

const ProxPair* Proxer::Partner(int obj, int k) const {
  Check(obj >= 0 && obj < max_objs_, __LINE__, "obj < max_objs");
  Check(k >= 0 && k < max_objs_, __LINE__, "n < max_objs");
  int16_t i = List(obj, LIST_APPROACH)[k];
  // After an Update the empty entry is last, so k = N - 1 gives null. Before the first Update it
  // still sits at k = obj.
  return i < 0 ? nullptr : &dtab_[i];
}

const ProxPair* Proxer::Nearest(int obj, int k) const {
  Check(obj >= 0 && obj < max_objs_, __LINE__, "obj < max_objs");
  Check(k >= 0 && k < max_objs_, __LINE__, "n < max_objs");
  if (dist_stale_[obj]) SortDistance(obj);
  int16_t i = List(obj, LIST_DIST)[k];
  return i < 0 ? nullptr : &dtab_[i];
}

void Proxer::Relative(const ProxPair* p, int my_obj, float* dx, float* dz, float* dvx, float* dvz) const {
  Check(my_obj == p->a || my_obj == p->b, __LINE__, "my_obj == a || my_obj == b");
  // The pair stores b minus a, so the signs flip when seen from b.
  float s = my_obj == p->a ? 1.0f : -1.0f;
  if (dx) *dx = p->dx * s;
  if (dz) *dz = p->dz * s;
  if (dvx) *dvx = p->dvx * s;
  if (dvz) *dvz = p->dvz * s;
}
