// Object list, TV cameras and the map.
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "graphics/stamp.h"
#include "graphics/stamp_local.h"
#include "mesh.h"

namespace trackbuild {

namespace {

// Derives a track's object rows, TV camera rows and map picture from its description and generated
// sections. MakeLayout drives it all: gates, car place, wobbles and cones become text rows through
// Fmt, cameras are spread along the length, and MapStamp draws the centre line last. Everything is
// gathered in a local Layout that reaches the caller only on success. The sections must not be
// empty, since the first one is read directly.
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A gate across the track at s, reaching past the kerbs.
std::string Gate(const TrackBuild& b, const char* name, float s) {
  // The left end is moved against the right vector and the right end along it, so the gate grows
  // by 2 m on both sides.
  const TrackSection& x = TrackSectionAt(b, s);
  Point3D l = Add(x.kerb_edge[0], Scale(x.right, -2.0f)), r = Add(x.kerb_edge[1], Scale(x.right, 2.0f));
  return Fmt("obj checkpoint %s %.2f,%.2f %.2f,%.2f", name, l.x, l.z, r.x, r.z);
}

// Draws in colour numbers, where -1 stays for pixels nothing was drawn on. The section centres are
// fitted into the picture less its margin, with one scale for both axes so the shape is kept.
void MapStamp(const TrackBuild& b, std::vector<uint8_t>* out) {
  const int W = 260, H = 220, M = 14;
  float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
  for (const TrackSection& s : b.sections) {
    x0 = std::min(x0, s.c.x), x1 = std::max(x1, s.c.x);
    z0 = std::min(z0, s.c.z), z1 = std::max(z1, s.c.z);
  }
  // The smaller scale wins so that both directions fit: a track of 464 by 400 m allows 232/464 =
  // 0.5 across and 192/400 = 0.48 down, so 0.48 is used. The floor of 1 m keeps a straight strip,
  // with no extent in x, from dividing by zero.
  float sc = std::min((W - 2 * M) / std::max(1.0f, x1 - x0), (H - 2 * M) / std::max(1.0f, z1 - z0));
  // Half of the unused space goes on either side, which centres the track.
  float ox = (W - (x1 - x0) * sc) / 2, oy = (H - (z1 - z0) * sc) / 2;
  // North (+z) up on the map.
  auto map = [&](const Point3D& p, float* mx, float* my) {
    *mx = ox + (p.x - x0) * sc;
    *my = H - (oy + (p.z - z0) * sc);
  };
  std::vector<int> px((size_t)W * H, -1);
  auto disc = [&](float cx, float cy, float r, int colour) {
    // The box is a pixel larger than the disc because the casts drop fractions; the distance test
    // decides the real shape and the bounds test clips it at the picture's edge.
    for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); y++)
      for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); x++)
        if (x >= 0 && y >= 0 && x < W && y < H && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
          px[(size_t)y * W + x] = colour;
  };
  // The wide dark band is finished for the whole track before the light one starts. Done section
  // by section, the dark discs would cover light ones already drawn next to them.
  for (int pass = 0; pass < 2; pass++)
    for (size_t i = 0; i < b.sections.size(); i++) {
      float mx, my;
      map(b.sections[i].c, &mx, &my);
      disc(mx, my, pass ? 2.2f : 3.6f, pass ? 2 : 1);
    }
  // The start line: a short red bar across the track.
  const TrackSection& s0 = b.sections[0];
  // Dividing by the scale turns metres into pixels: the bar reaches 11 pixels to either side
  // whatever the track's size, with a disc at each pixel so it has no gaps.
  for (float t = -5.5f; t <= 5.5f; t += 0.5f) {
    float mx, my;
    map(Add(s0.c, Scale(s0.right, t * 2.0f / sc)), &mx, &my);
    disc(mx, my, 1.3f, 3);
  }
  StampWriter w;
  w.width = W;
  w.height = H;
  w.SetColor(1, 20, 24, 30);
  w.SetColor(2, 226, 226, 220);
  w.SetColor(3, 220, 30, 30);
  w.frames.push_back(px);
  *out = w.Payload();
}

}  // namespace

bool MakeLayout(const TrackDesc& d, const TrackBuild& b, Layout* out, std::string* err) {
  Layout l;
  l.objects.push_back("track object list: " + d.name);
  const float L = b.length;
  if (d.closed) {
    // The first gate is the start line (the reversed track turns about it).
    float s2 = d.sector2 > 0 ? d.sector2 : L / 3, s3 = d.sector3 > 0 ? d.sector3 : 2 * L / 3;
    l.objects.push_back(Gate(b, "start", 0.0f));
    l.objects.push_back(Gate(b, "sector2", s2));
    l.objects.push_back(Gate(b, "sector3", s3));
    // This gate comes last in the list although it may lie before "sector3" on the road, so the
    // rows are not in driving order.
    l.objects.push_back(Gate(b, "half", L / 2));
  } else {
    // The drag strip along +z: staging gate, start gate, the quarter mile.
    auto across = [&](const char* name, float z) {
      // Only z changes between these gates; x and width come from the first section, which relies
      // on the strip running straight along z.
      const TrackSection& x = b.sections[0];
      float half = x.width / 2 + 1.0f;
      return Fmt("obj checkpoint %s %.2f,%.2f %.2f,%.2f", name, x.c.x - half, z, x.c.x + half, z);
    };
    l.objects.push_back(across("pre_start", kDragStartZ - 6.0f));
    l.objects.push_back(across("start", kDragStartZ));
    l.objects.push_back(across("finish", kDragStartZ + kDragFinish));
    // The car stands 8 m behind the staging gate, which is itself 6 m before the start.
    l.objects.push_back(Fmt("obj car %.1f, %.1f", b.sections[0].c.x, kDragStartZ - 14.0f));
  }
  for (const TrackWobble& w : b.wobbles)
    l.objects.push_back(Fmt("obj wobble %s %d", w.kind == TrackWobble::Pole ? "pole" : "flap", w.id));
  for (const TrackFeature& f : d.features) {
    if (f.kind != TrackFeature::Cones) continue;
    const TrackSection& x = TrackSectionAt(b, f.s0);
    int k = f.side > 0 ? 1 : 0;
    float sign = f.side > 0 ? 1.0f : -1.0f;
    // Cones run from 1 m past the kerb to 1 m short of the verge's outer edge. With a 10 m road, a
    // 1 m kerb and a 5 m verge that is 7 to 10 m from the centre, so four cones stand at 7, 8, 9
    // and 10.
    float from = x.width / 2 + x.kerb[k] + 1.0f, to = x.width / 2 + x.kerb[k] + std::max(1.5f, x.verge[k] - 1.0f);
    for (int i = 0; i < f.style; i++) {
      // A single cone stays at the near end, which also avoids dividing by zero.
      float off = f.style > 1 ? from + (to - from) * (float)i / (float)(f.style - 1) : from;
      Point3D p = Add(x.c, Scale(x.right, sign * off));
      l.objects.push_back(Fmt("obj obstacle ball cone.mod %.2f,%.2f:0 8", p.x, p.z));
    }
  }
  l.objects.push_back("end");
  // Rows made by Fmt are already cut to 255 characters by its buffer, so what this catches is a
  // heading with a very long track name.
  for (const std::string& row : l.objects)
    if (row.size() > 255) {
      *err = "an object line is longer than 255 characters";
      return false;
    }
  // TV cameras: row 0 for the camera editor, then cameras round the track
  // on the outside of the bends, high enough to see over the walls.
  int count = d.closed ? std::clamp((int)(L / 180.0f), 8, 30) : 8;
  std::vector<std::vector<std::string>> cams;
  for (int i = 0; i < count; i++) {
    // The half step puts a camera in the middle of its stretch: with 20 on 3600 m the first stands
    // at 90 m and the next at 270 m.
    float s = d.closed ? L * ((float)i + 0.5f) / (float)count : b.length * ((float)i + 0.5f) / (float)count;
    const TrackSection& x = TrackSectionAt(b, s);
    int side = x.curvature > 0 ? 0 : 1;  // the outside of the bend
    // On bends wider than 400 m in radius neither side is clearly the outside, so the cameras
    // alternate.
    if (std::fabs(x.curvature) < 1.0f / 400.0f) side = i & 1;
    float sign = side ? 1.0f : -1.0f;
    float off = x.width / 2 + x.kerb[side] + x.verge[side] + 6.0f;
    Point3D p = Add(x.c, Scale(x.right, sign * off));
    // Height counts from the wall line on the camera's own side, so it follows the ground there.
    p.y = x.wall_line[side].y + (d.theme == "city" ? 9.0f : 6.0f);
    bool zoom = i % 3 == 2;
    // Seven cells, the column count main.cpp passes to StringTableBuild for this table.
    cams.push_back({zoom ? "pan_zoom" : "pan", Fmt("%.2f", p.x), Fmt("%.2f", p.y), Fmt("%.2f", p.z), zoom ? "0.5" : "0",
                    zoom ? "25" : "0", "0"});
  }
  // The first camera is therefore in the table twice, and 20 cameras make 21 rows.
  l.cameras.push_back(cams[0]);
  for (auto& c : cams) l.cameras.push_back(c);
  MapStamp(b, &l.map_stamp);
  *out = std::move(l);
  return true;
}

}  // namespace trackbuild
